#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/error.h"
#include "geometry/orientation.h"
#include "webrtc/screen_blit.h"
#include "webrtc/screen_contents.h"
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
  /// Whether the screen holds this frame, so that it can be scaled from there instead of drawn
  /// again.
  ScreenContents contents = ScreenContents::kOther;
};

/// Whether the capture may draw into render-target textures.
enum class RenderTargets { kUse, kAvoid };

/// How the capture reads pixels back, with SDL_RenderReadPixels's contract; the default is
/// `readRenderedPixels`. Tests count calls.
using ReadPixels = std::function<int(SDL_Renderer*, const SDL_Rect*, Uint32 format, void* pixels, int pitch)>;

/// How the capture scales the screen into a target, with `blitScreenInto`'s contract (its
/// default). Tests make it fail.
using BlitScreen = std::function<Status(SDL_Renderer*, SDL_Texture* target)>;

/// Turns a drawn screen frame into an upright picture of a smaller size, read back as RGBA.
/// With render targets the frame is scaled with linear filtering into a texture of the
/// picture's size (turned through a second texture of that size when the panel is turned), and
/// only that is read back. It is copied from the screen where the screen holds it and GL can
/// copy it scaled (`blitScreenInto`), else drawn once more; on a renderer whose copy failed once
/// it is drawn again until the capture follows another renderer. Without render targets the
/// whole screen is read back and scaled and turned in memory. Render thread only; the textures
/// belong to the renderer they were made for and are made anew for the renderer of another
/// window (the loop makes its window again after a video). A renderer without a window must
/// outlive the capture's use.
class FrameCapture {
 public:
  explicit FrameCapture(RenderTargets targets = RenderTargets::kUse, ReadPixels readPixels = readRenderedPixels,
                        BlitScreen blitScreen = blitScreenInto);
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
  // Scales the frame into `flat`, the renderer's target afterwards.
  Status scaleInto(const ScreenFrame& frame, SDL_Texture* flat, PixelSize flatSize);
  // A target texture of `size` in `slot`, kept while the size stays.
  SDL_Texture* target(SDL_Renderer* renderer, SDL_Texture*& slot, PixelSize size);
  // Forgets the textures when `renderer` is not the one they were made for.
  void followRenderer(SDL_Renderer* renderer);

  RenderTargets targets_;
  const ReadPixels readPixels_;
  const BlitScreen blitScreen_;
  bool blitFailed_ = false;           // for the renderer below: every frame is drawn again
  SDL_Renderer* renderer_ = nullptr;  // the renderer of the textures below
  std::uint32_t windowId_ = 0;        // and its window, whose id SDL never gives out twice
  SDL_Texture* flat_ = nullptr;       // the frame as drawn, scaled
  SDL_Texture* upright_ = nullptr;    // the frame turned upright, scaled
  std::vector<std::uint8_t> screenPixels_;  // without render targets: the whole screen
  std::vector<std::uint8_t> flatPixels_;    // without render targets: scaled, not yet turned
};

}  // namespace orvanta
