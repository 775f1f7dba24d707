#include "webrtc/gst_video_track.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "webrtc/gst_runtime.h"

namespace orvanta {
namespace {

// Frames the source may hold queued; a newer frame pushes the oldest out.
constexpr guint kQueuedFrames = 2;
// Buffers in the pool: the queued frames, one being converted, the one held for a repeat and
// one spare. With all of them in use the newest frame is dropped.
constexpr guint kPoolBuffers = kQueuedFrames + 3;
// The largest frame side taken, which keeps width × height × 4 far inside the buffer sizes.
constexpr int kMaxSide = 16384;

}  // namespace

Result<std::shared_ptr<GstVideoTrack>> GstVideoTrack::create(const VideoTrackOptions& options, const void* owner) {
  if (options.mimeType != "video/VP8") return fail(fmt::format("unsupported codec \"{}\"", options.mimeType));
  if (Status ready = initGstreamer(); !ready) return fail(ready.error());
  Result<GstObjectPtr<GstElement>> source = makeGstElement("appsrc");
  if (!source) return fail(source.error());
  // The buffers carry the running time at the push (stamped in writeFrame), so do-timestamp
  // stays off; a full queue drops its oldest frame instead of blocking the caller. The caps come
  // with the first frame.
  g_object_set(source->get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "block", FALSE,
               "max-buffers", static_cast<guint64>(kQueuedFrames), "max-bytes", static_cast<guint64>(0),
               "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, "emit-signals", FALSE, nullptr);
  return std::shared_ptr<GstVideoTrack>(new GstVideoTrack(std::move(*source), owner));
}

GstVideoTrack::GstVideoTrack(GstObjectPtr<GstElement> source, const void* owner)
    : source_(std::move(source)), owner_(owner) {}

GstVideoTrack::~GstVideoTrack() {
  held_.reset();
  if (pool_) gst_buffer_pool_set_active(pool_.get(), FALSE);
}

Status GstVideoTrack::resize(PixelSize size) {
  GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT,
                                      size.width, "height", G_TYPE_INT, size.height, "framerate",
                                      GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                      nullptr));
  const guint frameBytes = static_cast<guint>(size.width) * static_cast<guint>(size.height) * 4;
  GstObjectPtr<GstBufferPool> pool(gst_buffer_pool_new());
  GstStructure* config = gst_buffer_pool_get_config(pool.get());
  gst_buffer_pool_config_set_params(config, caps.get(), frameBytes, 0, kPoolBuffers);
  if (!gst_buffer_pool_set_config(pool.get(), config) || !gst_buffer_pool_set_active(pool.get(), TRUE)) {
    return fail("could not set up the frame buffer pool");
  }
  // Frames of the old size still queued go out with their own caps; the new ones follow.
  gst_app_src_set_caps(GST_APP_SRC(source_.get()), caps.get());
  if (pool_) gst_buffer_pool_set_active(pool_.get(), FALSE);
  held_.reset();  // a frame of the old size is never repeated under the new caps
  pool_ = std::move(pool);
  size_ = size;
  return {};
}

Result<FrameWrite> GstVideoTrack::writeFrame(PixelSize size, std::chrono::nanoseconds duration,
                                             const FrameFill& fill) {
  if (size.width <= 0 || size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide) {
    return fail(fmt::format("unsupported frame size {}x{}", size.width, size.height));
  }
  if (!pool_ || size != size_) {
    if (Status resized = resize(size); !resized) return fail(resized.error());
  }
  GstBufferPoolAcquireParams params{};
  params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
  GstBuffer* buffer = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool_.get(), &buffer, &params) != GST_FLOW_OK) {
    framesDropped_.fetch_add(1, std::memory_order_relaxed);
    return FrameWrite::kNoFreeBuffer;
  }
  const size_t frameBytes = static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4;
  GstMapInfo map{};
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return fail("could not map a frame buffer");
  }
  Status filled = map.size >= frameBytes ? fill(std::span<std::uint8_t>(map.data, frameBytes))
                                         : fail("the frame buffer is too small");
  gst_buffer_unmap(buffer, &map);
  if (!filled) {
    // Back to the pool unsent.
    gst_buffer_unref(buffer);
    return fail(filled.error());
  }
  // The source takes the buffer over whatever the outcome; the held reference is a second one.
  GstBufferPtr held(gst_buffer_ref(buffer));
  Result<FrameWrite> pushed = push(buffer, duration);
  if (pushed) held_ = std::move(held);
  return pushed;
}

Result<FrameWrite> GstVideoTrack::repeatFrame(std::chrono::nanoseconds duration) {
  if (!held_) return fail("no frame to repeat");
  // A new buffer over the same memory: no pixel is copied. The held buffer stays held; while
  // the memory is shared, a write into it (once the buffer went back to its pool) gets a copy.
  GstBuffer* again = gst_buffer_copy(held_.get());
  if (again == nullptr) return fail("could not copy the held frame");
  return push(again, duration);
}

Result<FrameWrite> GstVideoTrack::push(GstBuffer* buffer, std::chrono::nanoseconds duration) {
  GST_BUFFER_PTS(buffer) = gst_element_get_current_running_time(source_.get());
  GST_BUFFER_DURATION(buffer) =
      duration.count() > 0 ? static_cast<GstClockTime>(duration.count()) : GST_CLOCK_TIME_NONE;
  // The source takes the buffer over whatever the outcome.
  GstFlowReturn pushed = gst_app_src_push_buffer(GST_APP_SRC(source_.get()), buffer);
  if (pushed != GST_FLOW_OK) return fail("the video stream is not running");
  framesPushed_.fetch_add(1, std::memory_order_relaxed);
  guint64 queued = gst_app_src_get_current_level_buffers(GST_APP_SRC(source_.get()));
  std::uint64_t most = mostQueuedFrames_.load(std::memory_order_relaxed);
  while (queued > most && !mostQueuedFrames_.compare_exchange_weak(most, queued, std::memory_order_relaxed)) {
  }
  return FrameWrite::kPushed;
}

VideoTrackCounters GstVideoTrack::counters() const {
  return {framesPushed_.load(std::memory_order_relaxed), framesDropped_.load(std::memory_order_relaxed),
          mostQueuedFrames_.load(std::memory_order_relaxed)};
}

}  // namespace orvanta
