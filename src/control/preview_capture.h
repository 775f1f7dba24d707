#pragma once

#include <SDL2/SDL.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// The fixed path of the preview file.
inline constexpr std::string_view kDefaultPreviewPath = "/tmp/orvanta-display-preview-frame.png";

/// Where preview captures go.
struct PreviewOptions {
  /// The preview file, replaced as a whole by every capture.
  std::string path = std::string(kDefaultPreviewPath);
};

/// A frame read back from the renderer: red, green, blue and alpha bytes per pixel, rows from the
/// top with a stride of `width * 4` bytes.
struct PreviewFrame {
  /// Width in pixels.
  int width = 0;
  /// Height in pixels.
  int height = 0;
  /// The pixels, `width * height * 4` bytes.
  std::vector<uint8_t> pixels;
};

/// Reads the top-left `width` × `height` pixels of the render target; fails with SDL's error text.
[[nodiscard]] Result<PreviewFrame> readRendererFrame(SDL_Renderer* renderer, int width, int height);

/// Encodes `frame` as an opaque RGB PNG into a new file beside `path` (permission bits 0666 less
/// the umask, never through a link) and renames it over `path`; a failure leaves `path` as it was.
[[nodiscard]] Status writePreviewPng(const PreviewFrame& frame, const std::string& path);

/// Reads the current frame back and writes it to `path` as PNG, all on the calling thread.
[[nodiscard]] Status saveRendererPNG(SDL_Renderer* renderer, int width, int height, const std::string& path);

/// Writes a read-back frame to a path; `writePreviewPng` unless a test replaces it.
using PreviewWriter = std::function<Status(const PreviewFrame& frame, const std::string& path)>;

/// Serves preview requests: the frame is read back on the render thread and written by a worker
/// thread, with at most one capture in flight.
class PreviewCapture {
 public:
  /// Writes the files with `write`.
  explicit PreviewCapture(PreviewOptions options = {}, PreviewWriter write = writePreviewPng);
  PreviewCapture(const PreviewCapture&) = delete;
  PreviewCapture& operator=(const PreviewCapture&) = delete;
  /// Finishes the capture in flight and stops the worker.
  ~PreviewCapture();

  /// Serves a request at a drawn frame: reads the frame back and hands it to the worker. Returns
  /// false, and the request stays pending, without a renderer or while a capture is in flight;
  /// true once the request is served (a failed read-back is logged and serves it too).
  [[nodiscard]] bool TryFulfill(SDL_Renderer* renderer, int screenWidth, int screenHeight);

  /// Blocks until no capture is in flight.
  void WaitIdle();

 private:
  void RunWorker();

  PreviewOptions options_;
  PreviewWriter write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PreviewFrame> handedOver_;  // Guarded by mutex_: the frame the worker is to write.
  bool busy_ = false;                        // Guarded by mutex_: a capture is in flight.
  bool stopping_ = false;                    // Guarded by mutex_: the destructor runs.
  std::thread worker_;                       // Started at the first capture; touched by the render thread only.
};

}  // namespace orvanta
