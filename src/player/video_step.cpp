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

/// How a video's run ended, for the report of the item.
enum class VideoOutcome { Played, NotPlayed };

// Plays the video of `entry` at `path` for the orientation in force, or one asked for since this
// pass began. One asked for while it plays turns it from the asking thread; the loop takes that
// orientation once the video has ended.
VideoOutcome playVideo(SlideshowLoop& loop, const MediaEntry* entry, const std::string& path,
               const VideoStepSettings& settings) {
  std::string qrPngPath;
  if (entry != nullptr && !entry->qrCode.empty()) {
    qrPngPath = qrPathForItem(entry->id, entry->position, settings.media.qrDir);
  }
  // The turner first: an orientation asked for from now on reaches either the start or the video.
  if (settings.turnRunningVideo) {
    loop.requests().setVideoTurner(
        [turn = settings.turnRunningVideo, path](Orientation asked) { turn(asked, path); });
  }
  const Orientation orientation = loop.requests().pendingOrientation().value_or(loop.orientation());
  const LoopOptions& options = loop.options();
  debugLogf("Starte Video mit mpv: path={}, rotate={}, qrPngPath={}, display={}, screen={}x{}", path,
            videoRotationFor(orientation, path), qrPngPath, orientation, options.screenWidth, options.screenHeight);
  const bool played =
      settings.playVideo(VideoRequest{path, orientation, qrPngPath, options.screenWidth, options.screenHeight});
  loop.requests().setVideoTurner(nullptr);
  logLine("🎥 mpv beendet");
  blankConsole(settings.console);
  return played ? VideoOutcome::Played : VideoOutcome::NotPlayed;
}

// Reports the video that ended, if it played.
void reportVideo(SlideshowLoop& loop, const MediaEntry* entry, VideoOutcome outcome) {
  if (outcome == VideoOutcome::Played) {
    loop.reportItemEnded();
  } else {
    // Proof of play: a video mpv could not play (missing, failing, ended by a signal) is no play.
    debugLogf("playback: Video nicht abgespielt – kein media_played (fileId={})", entry != nullptr ? entry->id : "");
  }
}

}  // namespace

void runVideoStep(SlideshowLoop& loop, const VideoStepSettings& settings) {
  const MediaEntry* entry = loop.tables().at(loop.currentIndex());
  const std::string path = mediaPath(settings.media.dir, entry != nullptr ? entry->fileName : "");
  loop.releaseDisplayForVideo(settings.console);
  // The workers decode the pictures coming up while mpv plays.
  if (settings.preparePictures) settings.preparePictures(loop);
  logf("🎥 Display freigegeben – starte mpv: {}", path);
  const VideoOutcome outcome = playVideo(loop, entry, path, settings);

  // The video held this pass for its whole length: a reload asked for meanwhile counts now.
  loop.takeReloadAfterVideo();
  const bool pending = settings.reloadPending && settings.reloadPending();
  reportVideo(loop, entry, outcome);
  const bool skip = loop.tables().isVideo(static_cast<size_t>(loop.nextIndex())) && !pending;
  loop.advanceItem();
  debugLogf("Nach Video: current={}, next={}, skipSDL={}", loop.currentIndex(), loop.nextIndex(), skip);
  // The loop ends with this pass (a quit event, or nothing left to play): a window made now would
  // only be torn down again.
  if (!loop.running()) return;
  if (skip && loop.tables().isVideo(static_cast<size_t>(loop.currentIndex()))) {
    blankConsole(settings.console);
    return;
  }
  if (!loop.takeDisplayBack(settings.createDisplay)) return;
  // Nothing is decoded here: the next pass uploads the current picture from the pixels kept
  // through the video, and the others follow a step per pass.
  // The table is the one the advance left, so it still holds at least the video just played.
  size_t count = loop.tables().itemCount();
  debugLogf("Nach Video-Reload: textures={}, images={}, videos={}", count, count, count);
}

void lookAheadForVideo(SlideshowLoop& loop, double elapsed, const std::string& dir) {
  const SlideshowMedia& media = loop.tables();
  int next = loop.nextIndex();
  if (!media.isVideo(static_cast<size_t>(next)) || next == loop.prefetchedIndex()) return;
  const MediaEntry* current = media.at(loop.currentIndex());
  double duration = current != nullptr ? static_cast<double>(current->duration) : 0;
  double lead = std::max(duration - 2.0, 0.0);
  if (elapsed < lead) return;
  loop.markPrefetched(next);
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
