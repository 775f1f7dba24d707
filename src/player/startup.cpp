/*
 * Turns the command line, config files, environment and playlist into one PlayerSetup. Each stage
 * feeds the next: the parsed options supply the fallback orientation for the display config, whose
 * switches are then merged with the environment's. An early end travels back as the error value,
 * while bad input further on goes to fatalf.
 */
#include "player/startup.h"

#include <unistd.h>

#include <cstdio>

#include "base/debug_log.h"
#include "base/file.h"
#include "base/log.h"
#include "player/shutdown_signals.h"

namespace orvanta {

std::expected<PlayerSetup, int> startPlayer(std::span<const std::string> args,
                                            const StartupPaths& paths, LoopRequests& requests) {
  auto parsed = parseCommandLine(args);
  if (!parsed) {
    std::fputs(parsed.error().stderrText.c_str(), stderr);
    std::fflush(stderr);
    return std::unexpected(parsed.error().status);
  }
  PlayerSetup setup;
  setup.options = std::move(*parsed);
  // The options were moved out of `parsed`, so everything below reads them through this reference
  // into `setup`.
  const CommandLineOptions& options = setup.options;

  if (options.version) {
    std::string line = fmt::format("quovix version {}\n", kVersion);
    (void)writeAll(STDOUT_FILENO, line);
    // Status 0 takes the error path too: the caller must end the process, though nothing failed.
    // Returning here also keeps the signal watcher from being started.
    return std::unexpected(0);
  }

  startShutdownWatcher(requests);

  std::optional<Orientation> displayOption = displayOrientation(options);
  // The dereferences of `displayOption` below rely on fatalf not returning.
  if (!displayOption) fatalf("Ungültige Display-Rotation: {} (muss zwischen 0 und 3 sein)", options.display);

  setup.displayOption = *displayOption;
  DisplayConfig display = readDisplayConfig(paths.config, setup.displayOption);
  setup.orientation = display.orientation;

  setup.environment = readPlayerEnvironment();
  // Either source can switch this on and neither can veto the other: false in the config and true
  // in the environment gives true.
  bool debug = display.debug || setup.environment.debug;
  setup.testMode = display.testMode || setup.environment.testMode;
  configureDebugLog(debug, paths.debugLog);

  if (setup.orientation != *displayOption) {
    logf("📝 Display-Wert aus Config: {} (Flag: {})", setup.orientation, *displayOption);
  }

  auto document = readPlaylistFile(options.playlist);
  if (!document) fatalf("Konnte playlist.json nicht lesen: {}", document.error());
  auto playlist = decodePlaylist(*document);
  if (!playlist) fatalf("Konnte playlist.json nicht parsen: {}", playlist.error());
  setup.playlist = std::move(*playlist);

  setup.qrEnabled = readQrEnabled(paths.config.configJson);
  setup.embedVideo = readEmbedVideo(paths.config.configJson) || setup.environment.embedVideo;
  return setup;
}

}  // namespace orvanta
