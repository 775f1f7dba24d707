/*
 * Reads rendered frames back from SDL and stores them as PNG files, either wholly on the calling
 * thread or shared between the render thread and a worker started on demand. TryFulfill copies the
 * pixels, then fills a one-frame slot and raises the busy flag under the mutex. RunWorker empties
 * the slot, writes and clears the flag. The worker, WaitIdle and the destructor share one
 * condition variable.
 */
#include "control/preview_capture.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

#include "base/file.h"
#include "base/log.h"
#include "base/png_codec.h"

namespace orvanta {
namespace {

// Permission bits of a new preview file before the umask: readable by a management process of
// another user.
constexpr mode_t kPreviewFileMode = 0666;

}  // namespace


Result<PreviewFrame> readRendererFrame(SDL_Renderer* renderer, int width, int height) {
  if (renderer == nullptr) return fail("no renderer");
  // The upper bound keeps the stride `width * 4` within int: 536870911 passes, one more would
  // overflow.
  if (width <= 0 || height <= 0 || width > INT_MAX / 4) {
    return fail(fmt::format("invalid frame size {}x{}", width, height));
  }
  PreviewFrame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // The rectangle keeps the read inside the buffer should the target ever differ in size.
  const SDL_Rect area{0, 0, width, height};
  // On a little-endian machine this packed format lies in memory as red, green, blue, alpha, the
  // byte order writePreviewPng relies on.
  if (SDL_RenderReadPixels(renderer, &area, SDL_PIXELFORMAT_ABGR8888, frame.pixels.data(), width * 4) != 0) {
    return fail(SDL_GetError());
  }
  return frame;
}

Status writePreviewPng(const PreviewFrame& frame, const std::string& path) {
  // The copy loop takes its length from the buffer and the encoder its size from the dimensions,
  // so both must agree: 64x48 needs 12288 bytes.
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) {
    return fail(fmt::format("invalid frame size {}x{}", frame.width, frame.height));
  }
  const size_t pixelCount = frame.pixels.size() / 4;
  std::vector<uint8_t> rgb(pixelCount * 3);
  const uint8_t* source = frame.pixels.data();
  uint8_t* target = rgb.data();
  for (size_t i = 0; i < pixelCount; ++i, source += 4, target += 3) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
  }
  auto png = encodePngRgb(frame.width, frame.height, rgb, frame.width * 3);
  if (!png) return fail(png.error());
  rgb = {};

  return replaceFile(path, *png, kPreviewFileMode);
}

Status saveRendererPNG(SDL_Renderer* renderer, int width, int height, const std::string& path) {
  auto frame = readRendererFrame(renderer, width, height);
  if (!frame) return fail(frame.error());
  return writePreviewPng(*frame, path);
}

PreviewCapture::PreviewCapture(PreviewOptions options, PreviewWriter write)
    : options_(std::move(options)), write_(std::move(write)) {}

PreviewCapture::~PreviewCapture() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool PreviewCapture::TryFulfill(SDL_Renderer* renderer, int screenWidth, int screenHeight) {
  if (renderer == nullptr) return false;
  {
    std::lock_guard lock(mutex_);
    // Only the render thread sets busy_, so it cannot turn true between this check and the
    // hand-over below.
    if (busy_) return false;
  }
  auto frame = readRendererFrame(renderer, screenWidth, screenHeight);
  if (!frame) {
    logf("Preview-Capture: {}", frame.error());
    return true;
  }
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { RunWorker(); });
    } catch (const std::system_error&) {
      // Without a worker the frame is written here, late rather than never.
      if (auto written = write_(*frame, options_.path); !written) logf("Preview-Capture: {}", written.error());
      // busy_ is still false here, so WaitIdle does not block and the next request tries again to
      // start a worker.
      return true;
    }
  }
  {
    std::lock_guard lock(mutex_);
    handedOver_ = std::move(*frame);
    busy_ = true;
  }
  changed_.notify_all();
  return true;
}

void PreviewCapture::WaitIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void PreviewCapture::RunWorker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || handedOver_.has_value(); });
    // Testing the slot rather than stopping_ lets a frame handed over just before destruction
    // still be written.
    if (!handedOver_) return;
    PreviewFrame frame = std::move(*handedOver_);
    handedOver_.reset();
    // Writing without the mutex lets TryFulfill refuse a request at once instead of stalling the
    // render thread.
    lock.unlock();
    if (auto written = write_(frame, options_.path); !written) logf("Preview-Capture: {}", written.error());
    frame = {};
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace orvanta
