#pragma once

#include <expected>
#include <span>
#include <string>

#include "base/debug_log.h"
#include "player/command_line.h"
#include "player/config.h"
#include "player/environment.h"
#include "player/loop_requests.h"
#include "playlist/playlist.h"

namespace orvanta {

/// The version text printed by the version option: the project's version, set by the build.
inline constexpr std::string_view kVersion = ORVANTA_VERSION;

/// The fixed paths the start-up reads, bound in one place; tests point them elsewhere.
struct StartupPaths {
  ConfigPaths config;
  std::string debugLog = std::string(kDefaultDebugLogPath);
};

/// Everything the start-up hands to the display side: option values, switches, orientation
/// and the playlist document in effect.
struct PlayerSetup {
  CommandLineOptions options;
  /// The orientation of the `-display` option, which applies when the orientation file gives none.
  Orientation displayOption = Orientation::Upright;
  /// The orientation in force at start-up.
  Orientation orientation = Orientation::Upright;
  /// The environment, read once.
  PlayerEnvironment environment;
  bool testMode = false;
  bool qrEnabled = true;
  /// Videos are drawn by the player (config.json's `embedVideo` or the environment).
  bool embedVideo = false;
  Playlist playlist;
};

/// Runs the start-up up to the display bring-up: parses the command line, prints the version,
/// starts the signal watcher (which posts SIGTERM and SIGINT to `requests`), validates the
/// orientation option, reads the orientation file, config.json and the environment, configures
/// the debug log, and reads the playlist.
/// Returns the setup, or the exit status when the process should end now (version, help,
/// command-line error). Fatal errors end the process with status 1 and never return.
[[nodiscard]] std::expected<PlayerSetup, int> startPlayer(std::span<const std::string> args,
                                                          const StartupPaths& paths, LoopRequests& requests);

}  // namespace orvanta
