#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "geometry/orientation.h"

namespace orvanta {

/// The one way from other threads into the slideshow loop: what they ask for waits here until
/// the loop takes it on the main thread at the start of a pass. Any thread may post; only the
/// main thread takes. It is made before anything that posts to it (the signal watcher first)
/// and lives until the process ends.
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

  /// Asks for the playlist to be read again and logs the request; requests not taken yet make
  /// one reload.
  void requestPlaylistReload();
  /// Whether a reload was asked for since the last take; clears it. Main thread.
  [[nodiscard]] bool takePlaylistReload();

  /// Asks for the next drawn frame to be written to the preview file; requests not taken yet
  /// make one capture.
  void requestPreviewCapture();
  /// Whether a capture was asked for since the last take; clears it. Main thread.
  [[nodiscard]] bool takePreviewCapture();

  /// Asks the player to end (SIGTERM or SIGINT). Stays asked for; work that holds a stop token
  /// from `shutdownToken` ends early on it.
  void requestShutdown();
  /// Whether the player was asked to end.
  [[nodiscard]] bool shuttingDown() const { return shutdown_.stop_requested(); }
  /// Stopped once the player is asked to end: for long work before and beside the loop (the
  /// first decode of the pictures, a reload being prepared).
  [[nodiscard]] std::stop_token shutdownToken() const { return shutdown_.get_token(); }

 private:
  mutable std::mutex mu_;
  std::optional<Orientation> orientation_;       // Guarded by mu_.
  std::shared_ptr<const VideoTurner> turner_;    // Guarded by mu_; a copy is called outside it.
  bool playlistReload_ = false;                  // Guarded by mu_.
  bool previewCapture_ = false;                  // Guarded by mu_.
  std::stop_source shutdown_;                    // Thread-safe by itself.
};

}  // namespace orvanta
