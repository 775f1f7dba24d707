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
#include "webrtc/video_fit.h"

namespace orvanta {

/// What a video track did with the frames written to it.
struct VideoTrackCounters {
  /// Frames written into a buffer and pushed into the stream.
  std::uint64_t framesPushed = 0;
  /// Frames dropped because every buffer of the track's pool was still in use downstream.
  std::uint64_t framesDropped = 0;
  /// The most frames ever seen waiting in the source's queue right after a push.
  std::uint64_t mostQueuedFrames = 0;
};

/// A video track fed by an appsrc: frames are written into buffers of a pool sized for one
/// frame each and pushed without waiting; the source keeps at most two frames queued and drops
/// the oldest when a newer one comes. The buffer pushed last stays held for a repeat. A frame
/// of a new size gets a new pool and new caps.
class GstVideoTrack final : public VideoTrack {
 public:
  /// Makes the track's appsrc for RGBA frames; only "video/VP8" is supported. `owner`
  /// identifies the connection that may add the track.
  static Result<std::shared_ptr<GstVideoTrack>> create(const VideoTrackOptions& options, const void* owner);

  GstVideoTrack(const GstVideoTrack&) = delete;
  GstVideoTrack& operator=(const GstVideoTrack&) = delete;
  ~GstVideoTrack() override;

  /// Lets `fill` write the frame into a free pool buffer, stamps it with the source's running
  /// time and `duration` and pushes it; with no free buffer the frame is counted as dropped and
  /// the result says so. Fails for a size beyond 16384 on a side and while the source is not
  /// running. One writer at a time.
  Result<FrameWrite> writeFrame(PixelSize size, std::chrono::nanoseconds duration, const FrameFill& fill) override;

  /// Pushes a buffer that shares the held buffer's pixels, stamped anew. One writer at a time.
  Result<FrameWrite> repeatFrame(std::chrono::nanoseconds duration) override;

  bool takeKeyFrameRequest() override { return keyFrameWanted_->exchange(false, std::memory_order_relaxed); }

  /// Set when a key frame is asked of the encoder; the connection's probe on the encoder holds
  /// its own share.
  [[nodiscard]] const std::shared_ptr<std::atomic<bool>>& keyFrameFlag() const { return keyFrameWanted_; }

  bool viewerWatching() const override { return watching_.load(std::memory_order_relaxed); }

  /// Set by the connection as its valve opens for a verified viewer and closes again.
  void setViewerWatching(bool watching) { watching_.store(watching, std::memory_order_relaxed); }

  /// The appsrc element; the connection that adds the track puts it into its pipeline.
  [[nodiscard]] GstElement* source() const { return source_.get(); }
  /// The connection that made the track.
  [[nodiscard]] const void* owner() const { return owner_; }
  /// The counts so far.
  [[nodiscard]] VideoTrackCounters counters() const;

 private:
  GstVideoTrack(GstObjectPtr<GstElement> source, const void* owner);

  // Makes the pool and caps for frames of `size` and hands the caps to the source.
  Status resize(PixelSize size);
  // Stamps `buffer` and pushes it; the source takes it over.
  Result<FrameWrite> push(GstBuffer* buffer, std::chrono::nanoseconds duration);

  const GstObjectPtr<GstElement> source_;
  const void* const owner_;
  // Written by the one writer only. The pool is active until it is replaced or the track goes;
  // buffers still downstream hold their own reference to it and return there.
  GstObjectPtr<GstBufferPool> pool_;
  PixelSize size_;
  // The buffer pushed last, of `size_`; its pixels are never written again while it is held.
  GstBufferPtr held_;
  const std::shared_ptr<std::atomic<bool>> keyFrameWanted_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> watching_ = false;
  std::atomic<std::uint64_t> framesPushed_ = 0;
  std::atomic<std::uint64_t> framesDropped_ = 0;
  std::atomic<std::uint64_t> mostQueuedFrames_ = 0;
};

}  // namespace orvanta
