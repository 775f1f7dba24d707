#include "player/video_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/env.h"
#include "base/file.h"
#include "base/log.h"
#include "display/layout.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist.h"
#include "qr/qr_path.h"
#include "video/mpv_launch.h"

namespace orvanta {
namespace {

constexpr size_t kPrefetchBytes = 10 * 1024 * 1024;

// Brings indices back into a table of `count` entries after the tables were rebuilt.
void clampIndices(SlideshowLoop& loop, int count) {
  int current = loop.currentIndex();
  int next = loop.nextIndex();
  if (current < 0 || current >= count) current = 0;
  if (next < 0 || next >= count) next = count > 1 ? (current + 1) % count : 0;
  loop.setIndices(current, next);
}

}  // namespace

void runVideoStep(SlideshowLoop& loop, const VideoStepSettings& settings) {
  DisplayHandles& display = loop.display();
  SlideshowMedia& media = loop.media();
  const LoopOptions& options = loop.options();
  const size_t index = static_cast<size_t>(loop.currentIndex());

  if (display.renderer != nullptr) {
    holdDisplayBlack(display.renderer, settings.console);
  } else {
    blankConsole(settings.console);
  }
  std::string path = mediaPath(settings.media.dir, index < media.fileNames.size() ? media.fileNames[index] : "");
  int orientation = loop.state().GetState().display;
  bool preRotated = isPreRotatedVideoPath(path);
  releaseSDLDisplay(display, media.textures, media.qrTextures, settings.console);
  media.textures.clear();
  media.qrTextures.clear();
  logf("🎥 Display freigegeben – starte mpv: {}", path);

  std::string qrPngPath;
  if (index < media.qrCodes.size() && !media.qrCodes[index].empty()) {
    std::string id = index < media.ids.size() ? media.ids[index] : std::string();
    size_t position = index < media.positions.size() ? media.positions[index] : index;
    qrPngPath = qrPathForItem(id, position, settings.media.qrDir);
  }
  int rotate = preRotated ? 0 : static_cast<int>(rotationAngleFor(orientation));
  debugLogf("Starte Video mit mpv: path={}, rotate={}, qrPngPath={}, display={}, screen={}x{}", path, rotate,
            qrPngPath, orientation, options.screenWidth, options.screenHeight);
  settings.playVideo(VideoRequest{path, rotate, qrPngPath, orientation, options.screenWidth, options.screenHeight});
  logLine("🎥 mpv beendet");
  blankConsole(settings.console);

  bool pending = settings.reloadRequested != nullptr && settings.reloadRequested->load() != 0;
  std::string fileId = index < media.ids.size() ? media.ids[index] : std::string();
  auto playedAt = loop.clock().wallNow();
  std::string socketPath = getEnv(settings.playbackSocketVariable.c_str());
  if (!fileId.empty() && !socketPath.empty()) {
    logf("playback: Video zu Ende → sende media_played an Agent (fileId={})", fileId);
  }
  if (loop.hooks().notifyPlaybackEnded) loop.hooks().notifyPlaybackEnded(socketPath, fileId, playedAt);

  bool skip = media.isVideo(static_cast<size_t>(loop.nextIndex())) && !pending;
  loop.advanceItem();
  debugLogf("Nach Video: current={}, next={}, skipSDL={}", loop.currentIndex(), loop.nextIndex(), skip);
  // The loop ends with this pass (a quit event, or nothing left to play): a window made now would
  // only be torn down again.
  if (!loop.running()) return;

  if (skip && loop.media().isVideo(static_cast<size_t>(loop.currentIndex()))) {
    blankConsole(settings.console);
    return;
  }

  auto created = settings.createDisplay(options.screenWidth, options.screenHeight);
  if (!created) {
    logf("❌ Display wiederherstellen fehlgeschlagen: {}", created.error());
    loop.stop();
    return;
  }
  display = *created;
  MediaOptions rebuild = settings.media;
  rebuild.orientation = loop.state().GetState().display;
  loop.installSlideshowMedia(loadPlaylistTextures(display.renderer, loop.playlist(), rebuild));
  SlideshowMedia& rebuilt = loop.media();
  debugLogf("Nach Video-Reload: textures={}, images={}, videos={}", rebuilt.textures.size(), rebuilt.imageSizes.size(),
            rebuilt.types.size());
  if (rebuilt.textures.empty()) {
    logLine("⚠️  Keine Items nach Texture-Reload – beende Slideshow");
    debugLogf("Abbruch: Keine Texturen nach Reload");
    loop.stop();
    return;
  }
  // The rebuilt tables may be shorter or shifted when a picture no longer loads.
  clampIndices(loop, static_cast<int>(rebuilt.itemCount()));
}

void lookAheadForVideo(SlideshowLoop& loop, double elapsed, const std::string& dir) {
  const SlideshowMedia& media = loop.media();
  int next = loop.nextIndex();
  if (!media.isVideo(static_cast<size_t>(next)) || next == loop.prefetchedIndex()) return;
  size_t current = static_cast<size_t>(loop.currentIndex());
  double duration = current < media.durations.size() ? static_cast<double>(media.durations[current]) : 0;
  double lead = std::max(duration - 2.0, 0.0);
  if (elapsed < lead) return;
  loop.setPrefetchedIndex(next);
  prefetchVideoFile(mediaPath(dir, media.fileNames[static_cast<size_t>(next)]));
}

void prefetchVideoFile(const std::string& path) {
  // Read-ahead is only a hint: without a thread to spare, the video is read when it plays.
  try {
    std::thread([path] { (void)readFilePrefix(path, kPrefetchBytes); }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace orvanta
