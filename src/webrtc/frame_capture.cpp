/*
 * Turns a drawn screen frame into the RGBA bytes of the picture to encode, by one of two routes.
 * capture first drops textures that belong to an earlier renderer, then tries the texture route,
 * where scaleInto fills flat_, a turned panel adds a pass into upright_, and only the small result
 * is read back. If that route fails, the same frame goes through captureWholeScreen. The two
 * remembered failures last differently: blitFailed_ is cleared for a new renderer, while targets_
 * stays at kAvoid for the rest of the object's life.
 */
#include "webrtc/frame_capture.h"

#include <utility>

#include "base/debug_log.h"
#include "base/log.h"
#include "geometry/rgba_turn.h"

namespace orvanta {
namespace {

constexpr PixelSize kLandscapeBound{1280, 720};
constexpr PixelSize kPortraitBound{720, 1280};
// Four bytes per pixel, red first in memory: what the track takes.
constexpr Uint32 kFormat = SDL_PIXELFORMAT_RGBA32;

}  // namespace

FrameCapture::FrameCapture(RenderTargets targets, ReadPixels readPixels, BlitScreen blitScreen)
    : targets_(targets), readPixels_(std::move(readPixels)), blitScreen_(std::move(blitScreen)) {}

// The textures go with their renderer; a capture may outlive it.
FrameCapture::~FrameCapture() = default;

PixelSize FrameCapture::encodedSize(const ScreenFrame& frame) {
  const PixelSize upright = turnedSize(frame.screen, frame.orientation);
  // The bound follows the turned picture, not the panel: a 1920 × 1080 screen at Clockwise90 is
  // 1080 × 1920 upright, takes the portrait bound and becomes 720 × 1280. A square picture takes
  // the landscape bound.
  return fitVideoSize(upright, upright.width >= upright.height ? kLandscapeBound : kPortraitBound);
}

Status FrameCapture::capture(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out) {
  // The read-back gets only a pointer and a pitch, so this is the one check that its rows fit into
  // the buffer.
  if (out.size() != static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4) {
    return fail("the capture buffer does not fit the picture");
  }
  followRenderer(frame.renderer);
  if (targets_ == RenderTargets::kUse && SDL_RenderTargetSupported(frame.renderer) == SDL_TRUE) {
    Status captured = captureThroughTargets(frame, size, out);
    if (captured) return captured;
    logf("⚠️ WebRTC: Render-Target nicht nutzbar ({}) – lese den ganzen Bildschirm", captured.error());
    targets_ = RenderTargets::kAvoid;
  }
  return captureWholeScreen(frame, size, out);
}

void FrameCapture::followRenderer(SDL_Renderer* renderer) {
  SDL_Window* window = SDL_RenderGetWindow(renderer);
  const std::uint32_t windowId = window != nullptr ? SDL_GetWindowID(window) : 0;
  // The pointer alone is not enough, since a new renderer may be allocated at the old one's
  // address; the window id tells them apart.
  if (renderer == renderer_ && windowId == windowId_) return;
  // Another renderer: the old one and its textures are gone with their window.
  renderer_ = renderer;
  windowId_ = windowId;
  blitFailed_ = false;
  // Cleared without SDL_DestroyTexture: destroying a renderer frees its textures, so these
  // pointers may already dangle.
  flat_ = nullptr;
  upright_ = nullptr;
}

SDL_Texture* FrameCapture::target(SDL_Renderer* renderer, SDL_Texture*& slot, PixelSize size) {
  if (slot != nullptr) {
    int width = 0;
    int height = 0;
    if (SDL_QueryTexture(slot, nullptr, nullptr, &width, &height) == 0 && width == size.width &&
        height == size.height) {
      return slot;
    }
    SDL_DestroyTexture(slot);
    slot = nullptr;
  }
  slot = SDL_CreateTexture(renderer, kFormat, SDL_TEXTUREACCESS_TARGET, size.width, size.height);
  if (slot != nullptr) {
    SDL_SetTextureBlendMode(slot, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(slot, SDL_ScaleModeLinear);
  }
  return slot;
}

Status FrameCapture::captureThroughTargets(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out) {
  SDL_Renderer* renderer = frame.renderer;
  const Orientation turn = frame.orientation;
  const PixelSize flatSize = turnedSize(size, turn);
  SDL_Texture* flat = target(renderer, flat_, flatSize);
  // An upright panel needs no second pass, so both names then mean the same texture.
  SDL_Texture* upright = turn != Orientation::Upright ? target(renderer, upright_, size) : flat;
  if (flat == nullptr || upright == nullptr) return fail(SDL_GetError());

  // Saved before scaleInto, which changes the target; every return below has to restore it.
  SDL_Texture* previous = SDL_GetRenderTarget(renderer);
  if (Status scaled = scaleInto(frame, flat, flatSize); !scaled) {
    SDL_SetRenderTarget(renderer, previous);
    return scaled;
  }
  if (turn != Orientation::Upright) {
    SDL_SetRenderTarget(renderer, upright);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // SDL turns about the destination's centre: the flat frame, centred, turns to fill it.
    const SDL_Rect centred{(size.width - flatSize.width) / 2, (size.height - flatSize.height) / 2, flatSize.width,
                           flatSize.height};
    // For a 720 × 1280 picture the flat frame is 1280 × 720, placed at x = (720 - 1280) / 2 = -280
    // and y = 280. A quarter turn about its centre (360, 640) then covers the picture exactly.
    SDL_RenderCopyEx(renderer, flat, nullptr, &centred, 90.0 * quarterTurns(turn), nullptr, SDL_FLIP_NONE);
  }
  const int read = readPixels_(renderer, nullptr, kFormat, out.data(), size.width * 4);
  // Copied before the target is restored, because that SDL call may replace the error text.
  const std::string readError = read != 0 ? SDL_GetError() : "";
  SDL_SetRenderTarget(renderer, previous);
  if (read != 0) return fail(fmt::format("read back: {}", readError));
  return {};
}

Status FrameCapture::scaleInto(const ScreenFrame& frame, SDL_Texture* flat, PixelSize flatSize) {
  SDL_Renderer* renderer = frame.renderer;
  // The copy reads the screen, so it is tried only while the screen itself is the target. Its
  // failure is not returned; the frame is drawn again instead.
  if (frame.contents == ScreenContents::kThisFrame && !blitFailed_ && SDL_GetRenderTarget(renderer) == nullptr) {
    Status copied = blitScreen_(renderer, flat);
    if (copied) return copied;
    debugLogf("WebRTC: Bild wird für den Stream neu gezeichnet ({})", copied.error());
    blitFailed_ = true;
  }
  if (SDL_SetRenderTarget(renderer, flat) != 0) return fail(SDL_GetError());
  // Set after the target, since SDL keeps the scale per target. drawAgain works in screen
  // coordinates, so a 1920-wide screen drawn into 1280 pixels needs a factor of about 0.667.
  SDL_RenderSetScale(renderer, static_cast<float>(flatSize.width) / static_cast<float>(frame.screen.width),
                     static_cast<float>(flatSize.height) / static_cast<float>(frame.screen.height));
  frame.drawAgain();
  SDL_RenderSetScale(renderer, 1.0F, 1.0F);
  return {};
}

Status FrameCapture::captureWholeScreen(const ScreenFrame& frame, PixelSize size, std::span<std::uint8_t> out) {
  const PixelSize screen = frame.screen;
  int outputWidth = 0;
  int outputHeight = 0;
  if (SDL_GetRendererOutputSize(frame.renderer, &outputWidth, &outputHeight) != 0) return fail(SDL_GetError());
  // Only a target of the screen's size holds the frame as the loop drew it.
  if (outputWidth != screen.width || outputHeight != screen.height) return fail("the target is not the screen");
  screenPixels_.resize(static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height) * 4);
  if (readPixels_(frame.renderer, nullptr, kFormat, screenPixels_.data(), screen.width * 4) != 0) {
    return fail(fmt::format("read back: {}", SDL_GetError()));
  }
  const PixelSize flatSize = turnedSize(size, frame.orientation);
  flatPixels_.resize(out.size());
  // Both surfaces only borrow the vectors' memory, so the vectors must not be resized while the
  // surfaces exist, and freeing the surfaces keeps the pixels.
  SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormatFrom(screenPixels_.data(), screen.width, screen.height, 32,
                                                          screen.width * 4, kFormat);
  SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormatFrom(flatPixels_.data(), flatSize.width, flatSize.height, 32,
                                                           flatSize.width * 4, kFormat);
  const int stretched = whole != nullptr && scaled != nullptr ? SDL_SoftStretchLinear(whole, nullptr, scaled, nullptr) : -1;
  SDL_FreeSurface(scaled);
  SDL_FreeSurface(whole);
  if (stretched != 0) return fail(fmt::format("scale: {}", SDL_GetError()));
  // The first write to the caller's buffer in this method; a failure above leaves it unchanged.
  turnRgbaClockwise(flatPixels_, flatSize, frame.orientation, out);
  return {};
}

}  // namespace orvanta
