#include "player/video_step.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/file.h"
#include "base/log.h"
#include "player/environment.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist.h"
#include "qr/qr_path.h"
#include "video/video_orientation.h"

namespace orvanta {
namespace {

constexpr size_t kPrefetchBytes = 10 * 1024 * 1024;

}  // namespace

void runVideoStep(SlideshowLoop& loop, const VideoStepSettings& settings) {
  DisplayHandles& display = loop.display();
  SlideshowMedia& media = loop.media();
  const LoopOptions& options = loop.options();
  const size_t index = static_cast<size_t>(loop.currentIndex());

  if (display.renderer != nullptr) {
    holdDisplayBlack(display.renderer, settings.console);
    // A first item that is a video: the black frame is the first one, and start-up is done.
    if (ServiceNotifier* notifier = loop.hooks().serviceNotifier) notifier->ready();
  } else {
    blankConsole(settings.console);
  }
  const MediaEntry* entry = media.at(static_cast<int>(index));
  std::string path = mediaPath(settings.media.dir, entry != nullptr ? entry->fileName : "");
  // The textures go with the display; the decoded pixels stay for the pictures after the video.
  media.destroyTextures();
  releaseSDLDisplay(display, settings.console);
  // The workers decode the pictures coming up while mpv plays.
  if (settings.preparePictures) settings.preparePictures(loop);
  logf("🎥 Display freigegeben – starte mpv: {}", path);

  std::string qrPngPath;
  if (entry != nullptr && !entry->qrCode.empty()) {
    qrPngPath = qrPathForItem(entry->id, entry->position, settings.media.qrDir);
  }
  // The main thread waits for mpv: an orientation asked for meanwhile turns the video from the
  // asking thread, and the loop takes it once the video has ended. One asked for since this pass
  // began is the one the video starts in.
  if (settings.turnRunningVideo) {
    loop.requests().setVideoTurner(
        [turn = settings.turnRunningVideo, path](Orientation asked) { turn(asked, path); });
  }
  const Orientation orientation = loop.requests().pendingOrientation().value_or(loop.orientation());
  debugLogf("Starte Video mit mpv: path={}, rotate={}, qrPngPath={}, display={}, screen={}x{}", path,
            videoRotationFor(orientation, path), qrPngPath, orientation, options.screenWidth, options.screenHeight);
  const bool played =
      settings.playVideo(VideoRequest{path, orientation, qrPngPath, options.screenWidth, options.screenHeight});
  loop.requests().setVideoTurner(nullptr);
  logLine("🎥 mpv beendet");
  blankConsole(settings.console);

  bool pending = settings.reloadPending && settings.reloadPending();
  std::string fileId = entry != nullptr ? entry->id : std::string();
  auto playedAt = loop.clock().wallNow();
  std::string socketPath = playbackSocketPath();
  if (!played) {
    // Proof of play: a video mpv could not play (missing, failing, ended by a signal) is no play.
    debugLogf("playback: Video nicht abgespielt – kein media_played (fileId={})", fileId);
  } else {
    if (!fileId.empty() && !socketPath.empty()) {
      logf("playback: Video zu Ende → sende media_played an Agent (fileId={})", fileId);
    }
    if (loop.hooks().notifyPlaybackEnded) loop.hooks().notifyPlaybackEnded(socketPath, fileId, playedAt);
  }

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
  // Nothing is decoded here: the next pass uploads the current picture from the pixels kept
  // through the video, and the others follow a step per pass.
  // The table is the one the advance left, so it still holds at least the video just played.
  size_t count = loop.media().itemCount();
  debugLogf("Nach Video-Reload: textures={}, images={}, videos={}", count, count, count);
}

void lookAheadForVideo(SlideshowLoop& loop, double elapsed, const std::string& dir) {
  const SlideshowMedia& media = loop.media();
  int next = loop.nextIndex();
  if (!media.isVideo(static_cast<size_t>(next)) || next == loop.prefetchedIndex()) return;
  const MediaEntry* current = media.at(loop.currentIndex());
  double duration = current != nullptr ? static_cast<double>(current->duration) : 0;
  double lead = std::max(duration - 2.0, 0.0);
  if (elapsed < lead) return;
  loop.setPrefetchedIndex(next);
  prefetchVideoFile(mediaPath(dir, media.at(next)->fileName));
}

void prefetchVideoFile(const std::string& path) {
  // Read-ahead is only a hint: without a thread to spare, the video is read when it plays.
  try {
    // The open never blocks, so a FIFO among the media cannot hold the thread for good.
    std::thread([path] {
      if (auto file = openRegularFileForReading(path, Links::Follow)) {
        (void)readFdPrefix(file->get(), path, kPrefetchBytes);
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace orvanta
