/*
 * Passes requests from posting threads to the loop through slots guarded by one mutex. A take
 * reads and empties its slot under a single lock, so a post arriving meanwhile lands either in
 * this take or in the next. The stop request lives outside that lock and is not reset.
 */
#include "player/loop_requests.h"

#include <utility>

#include "base/log.h"

namespace orvanta {

void LoopRequests::requestOrientation(Orientation orientation) {
  std::shared_ptr<const VideoTurner> turner;
  {
    std::lock_guard lock(mu_);
    orientation_ = orientation;
    // The copy shares ownership, so the turner survives the call below even if it is cleared
    // meanwhile; a turn may therefore still run after the clearing.
    turner = turner_;
  }
  // Outside the lock: the turn talks to mpv and may take a while; the main thread never waits for it.
  if (turner) (*turner)(orientation);
}

std::optional<Orientation> LoopRequests::takeOrientation() {
  std::lock_guard lock(mu_);
  return std::exchange(orientation_, std::nullopt);
}

std::optional<Orientation> LoopRequests::pendingOrientation() const {
  std::lock_guard lock(mu_);
  return orientation_;
}

void LoopRequests::setVideoTurner(VideoTurner turner) {
  std::shared_ptr<const VideoTurner> made;
  // An empty function becomes a null pointer, which posts check before calling.
  if (turner) made = std::make_shared<const VideoTurner>(std::move(turner));
  std::lock_guard lock(mu_);
  turner_ = std::move(made);
}

void LoopRequests::requestPlaylistReload() {
  {
    std::lock_guard lock(mu_);
    playlistReload_ = true;
  }
  logLine("Command-Socket: reload_playlist angefordert – Wechsel an Item-Grenze");
}

bool LoopRequests::takePlaylistReload() {
  std::lock_guard lock(mu_);
  return std::exchange(playlistReload_, false);
}

void LoopRequests::requestPreviewCapture() {
  std::lock_guard lock(mu_);
  previewCapture_ = true;
}

bool LoopRequests::takePreviewCapture() {
  std::lock_guard lock(mu_);
  return std::exchange(previewCapture_, false);
}

void LoopRequests::requestShutdown() { shutdown_.request_stop(); }

}  // namespace orvanta
