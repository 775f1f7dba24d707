#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include <gst/gst.h>

#include "base/error.h"
#include "webrtc/glib_ptr.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// What a video track did with the frames written to it.
struct VideoTrackCounters {
  /// Frames copied into a buffer and pushed into the stream.
  std::uint64_t framesPushed = 0;
  /// Frames dropped because every buffer of the track's pool was still in use downstream.
  std::uint64_t framesDropped = 0;
  /// The most frames ever seen waiting in the source's queue right after a push.
  std::uint64_t mostQueuedFrames = 0;
};

/// A video track fed by an appsrc: frames are copied into buffers of a pool sized for one
/// frame each and pushed without waiting; the source keeps at most two frames queued and drops
/// the oldest when a newer one comes.
class GstVideoTrack final : public VideoTrack {
 public:
  /// Makes the track's appsrc and pool for RGBA frames of `options`' size; only "video/VP8" is
  /// supported. `owner` identifies the connection that may add the track.
  static Result<std::shared_ptr<GstVideoTrack>> create(const VideoTrackOptions& options, const void* owner);

  GstVideoTrack(const GstVideoTrack&) = delete;
  GstVideoTrack& operator=(const GstVideoTrack&) = delete;
  ~GstVideoTrack() override;

  /// Copies the frame into a free pool buffer stamped with the source's running time and
  /// `duration` and pushes it; with no free buffer the frame is dropped and the call succeeds.
  /// Fails for a frame of the wrong size and while the source is not running.
  Status writeSample(std::span<const std::uint8_t> frame, std::chrono::nanoseconds duration) override;

  /// The appsrc element; the connection that adds the track puts it into its pipeline.
  [[nodiscard]] GstElement* source() const { return source_.get(); }
  /// The connection that made the track.
  [[nodiscard]] const void* owner() const { return owner_; }
  /// Width of the frames in pixels.
  [[nodiscard]] int width() const { return width_; }
  /// Height of the frames in pixels.
  [[nodiscard]] int height() const { return height_; }
  /// The counts so far.
  [[nodiscard]] VideoTrackCounters counters() const;

 private:
  GstVideoTrack(GstObjectPtr<GstElement> source, GstObjectPtr<GstBufferPool> pool, int width, int height,
                const void* owner);

  const GstObjectPtr<GstElement> source_;
  // Active from construction to destruction; buffers return to it when downstream lets go.
  const GstObjectPtr<GstBufferPool> pool_;
  const int width_;
  const int height_;
  const void* const owner_;
  std::atomic<std::uint64_t> framesPushed_ = 0;
  std::atomic<std::uint64_t> framesDropped_ = 0;
  std::atomic<std::uint64_t> mostQueuedFrames_ = 0;
};

}  // namespace orvanta
