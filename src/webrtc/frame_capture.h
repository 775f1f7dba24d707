#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.h"
#include "geometry/orientation.h"
#include "webrtc/target_read_back.h"
#include "webrtc/video_fit.h"

namespace orvanta {

/// One drawn screen frame as the frame pump gets it from the loop.
struct ScreenFrame {
  SDL_Renderer* renderer = nullptr;
  /// The screen's size in pixels.
  PixelSize screen;
  /// The panel's orientation the frame was drawn for; turned clockwise by its quarter turns, the
  /// drawn picture is upright for a person in front of the turned panel.
  Orientation orientation = Orientation::Upright;
  /// Draws the same frame once more into the renderer's current target, in screen coordinates.
  std::function<void()> drawAgain;
};

/// Whether the capture may draw into render-target textures.
enum class RenderTargets { kUse, kAvoid };

/// How the capture reads pixels back, with SDL_RenderReadPixels's contract; the default is
/// `readRenderedPixels`. Tests count calls.
using ReadPixels = std::function<int(SDL_Renderer*, const SDL_Rect*, Uint32 format, void* pixels, int pitch)>;

/// Turns a drawn screen frame into an upright picture of a smaller size, read back as RGBA.
/// With render targets the frame is drawn once more, scaled with linear filtering, into a
/// texture of the picture's size (turned through a second texture of that size when the panel
/// is turned), and only that is read back. Without them the whole screen is read back and
/// scaled and turned in memory. Render thread only; the textures belong to the renderer they
/// were made for and are made anew for the renderer of another window (the loop makes its
/// window again after a video). A renderer without a window must outlive the capture's use.
class FrameCapture {
 public:
  explicit FrameCapture(RenderTargets targets = RenderTargets::kUse, ReadPixels readPixels = readRenderedPixels);
  ~FrameCapture();
  FrameCapture(const FrameCapture&) = delete;
  FrameCapture& operator=(const FrameCapture&) = delete;

  /// The upright size of `frame`, scaled down to fit inside 1280 × 720 (720 × 1280 when it is
  /// a portrait picture).
  [[nodiscard]] static PixelSize encodedSize(const ScreenFrame& frame);

  /// Writes the upright picture of `frame` at `size` into `out` (width × height × 4 bytes,
  /// red, green, blue, alpha). Leaves the renderer's target as it found it.
  Status capture(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out);

 private:
  Status captureThroughTargets(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out);
  Status captureWholeScreen(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out);
  // A target texture of `size` in `slot`, kept while the size stays.
  SDL_Texture* target(SDL_Renderer* renderer, SDL_Texture*& slot, PixelSize size);
  // Forgets the textures when `renderer` is not the one they were made for.
  void followRenderer(SDL_Renderer* renderer);

  RenderTargets targets_;
  const ReadPixels readPixels_;
  SDL_Renderer* renderer_ = nullptr;  // the renderer of the textures below
  std::uint32_t windowId_ = 0;        // and its window, whose id SDL never gives out twice
  SDL_Texture* flat_ = nullptr;       // the frame as drawn, scaled
  SDL_Texture* upright_ = nullptr;    // the frame turned upright, scaled
  std::vector<std::uint8_t> screenPixels_;  // without render targets: the whole screen
  std::vector<std::uint8_t> flatPixels_;    // without render targets: scaled, not yet turned
};

}  // namespace orvanta
