#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "geometry/orientation.h"

namespace orvanta {

/// The panel orientations asked for by other threads, for the slideshow loop to take on the main
/// thread at the start of its next pass. Any thread may post; only the main thread takes.
class LoopRequests {
 public:
  /// Turns the running video for an orientation asked for; runs on the posting thread.
  using VideoTurner = std::function<void(Orientation orientation)>;

  /// Asks for `orientation`, replacing one not taken yet. While a video plays it is also handed
  /// at once to the video's turner on the calling thread, since the main thread waits for mpv.
  void requestOrientation(Orientation orientation);

  /// The orientation asked for since the last take, if any. Main thread.
  [[nodiscard]] std::optional<Orientation> takeOrientation();

  /// The orientation that waits to be taken, if any; it stays.
  [[nodiscard]] std::optional<Orientation> pendingOrientation() const;

  /// Sets the turner of the video that starts playing, or clears it (empty) once the video has
  /// ended. Main thread.
  void setVideoTurner(VideoTurner turner);

 private:
  mutable std::mutex mu_;
  std::optional<Orientation> orientation_;       // Guarded by mu_.
  std::shared_ptr<const VideoTurner> turner_;    // Guarded by mu_; a copy is called outside it.
};

}  // namespace orvanta
