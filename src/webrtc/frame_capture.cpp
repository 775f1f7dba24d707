#include "webrtc/frame_capture.h"

#include <cstring>
#include <utility>

#include "base/log.h"

namespace orvanta {
namespace {

constexpr VideoSize kLandscapeBound{1280, 720};
constexpr VideoSize kPortraitBound{720, 1280};
// Four bytes per pixel, red first in memory: what the track takes.
constexpr Uint32 kFormat = SDL_PIXELFORMAT_RGBA32;

int oddTurn(int quarterTurns) { return ((quarterTurns % 4) + 4) % 2; }
int turnsOf(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

// The frame as drawn, at the scale of `size`: the screen's shape, so turned sideways when a
// quarter turn is still to come.
VideoSize flatSizeFor(VideoSize size, int quarterTurns) {
  return oddTurn(quarterTurns) != 0 ? VideoSize{size.height, size.width} : size;
}

// Writes the pixels of `in` (of `inSize`) turned clockwise by `turns` quarter turns to `out`.
void turnClockwise(const std::uint8_t* in, VideoSize inSize, int turns, std::uint8_t* out) {
  const VideoSize outSize = turns % 2 != 0 ? VideoSize{inSize.height, inSize.width} : inSize;
  for (int y = 0; y < outSize.height; ++y) {
    for (int x = 0; x < outSize.width; ++x) {
      int fromX = x;
      int fromY = y;
      if (turns == 1) {
        fromX = y;
        fromY = inSize.height - 1 - x;
      } else if (turns == 2) {
        fromX = inSize.width - 1 - x;
        fromY = inSize.height - 1 - y;
      } else if (turns == 3) {
        fromX = inSize.width - 1 - y;
        fromY = x;
      }
      std::memcpy(out + (static_cast<size_t>(y) * outSize.width + x) * 4,
                  in + (static_cast<size_t>(fromY) * inSize.width + fromX) * 4, 4);
    }
  }
}

}  // namespace

FrameCapture::FrameCapture(RenderTargets targets, ReadPixels readPixels)
    : targets_(targets), readPixels_(std::move(readPixels)) {}

// The textures go with their renderer; a capture may outlive it.
FrameCapture::~FrameCapture() = default;

VideoSize FrameCapture::encodedSize(const ScreenFrame& frame) {
  const VideoSize upright = flatSizeFor(frame.screen, frame.quarterTurns);
  return fitVideoSize(upright, upright.width >= upright.height ? kLandscapeBound : kPortraitBound);
}

Status FrameCapture::capture(const ScreenFrame& frame, VideoSize size, std::span<std::uint8_t> out) {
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
  if (renderer == renderer_ && windowId == windowId_) return;
  // Another renderer: the old one and its textures are gone with their window.
  renderer_ = renderer;
  windowId_ = windowId;
  flat_ = nullptr;
  upright_ = nullptr;
}

SDL_Texture* FrameCapture::target(SDL_Renderer* renderer, SDL_Texture*& slot, VideoSize size) {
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

Status FrameCapture::captureThroughTargets(const ScreenFrame& frame, VideoSize size, std::span<std::uint8_t> out) {
  SDL_Renderer* renderer = frame.renderer;
  const int turns = turnsOf(frame.quarterTurns);
  const VideoSize flatSize = flatSizeFor(size, turns);
  SDL_Texture* flat = target(renderer, flat_, flatSize);
  SDL_Texture* upright = turns != 0 ? target(renderer, upright_, size) : flat;
  if (flat == nullptr || upright == nullptr) return fail(SDL_GetError());

  SDL_Texture* previous = SDL_GetRenderTarget(renderer);
  if (SDL_SetRenderTarget(renderer, flat) != 0) return fail(SDL_GetError());
  SDL_RenderSetScale(renderer, static_cast<float>(flatSize.width) / static_cast<float>(frame.screen.width),
                     static_cast<float>(flatSize.height) / static_cast<float>(frame.screen.height));
  frame.drawAgain();
  SDL_RenderSetScale(renderer, 1.0F, 1.0F);
  if (turns != 0) {
    SDL_SetRenderTarget(renderer, upright);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // SDL turns about the destination's centre: the flat frame, centred, turns to fill it.
    const SDL_Rect centred{(size.width - flatSize.width) / 2, (size.height - flatSize.height) / 2, flatSize.width,
                           flatSize.height};
    SDL_RenderCopyEx(renderer, flat, nullptr, &centred, 90.0 * turns, nullptr, SDL_FLIP_NONE);
  }
  const int read = readPixels_(renderer, nullptr, kFormat, out.data(), size.width * 4);
  const std::string readError = read != 0 ? SDL_GetError() : "";
  SDL_SetRenderTarget(renderer, previous);
  if (read != 0) return fail(fmt::format("read back: {}", readError));
  return {};
}

Status FrameCapture::captureWholeScreen(const ScreenFrame& frame, VideoSize size, std::span<std::uint8_t> out) {
  const VideoSize screen = frame.screen;
  int outputWidth = 0;
  int outputHeight = 0;
  if (SDL_GetRendererOutputSize(frame.renderer, &outputWidth, &outputHeight) != 0) return fail(SDL_GetError());
  // Only a target of the screen's size holds the frame as the loop drew it.
  if (outputWidth != screen.width || outputHeight != screen.height) return fail("the target is not the screen");
  screenPixels_.resize(static_cast<size_t>(screen.width) * static_cast<size_t>(screen.height) * 4);
  if (readPixels_(frame.renderer, nullptr, kFormat, screenPixels_.data(), screen.width * 4) != 0) {
    return fail(fmt::format("read back: {}", SDL_GetError()));
  }
  const int turns = turnsOf(frame.quarterTurns);
  const VideoSize flatSize = flatSizeFor(size, turns);
  flatPixels_.resize(out.size());
  SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormatFrom(screenPixels_.data(), screen.width, screen.height, 32,
                                                          screen.width * 4, kFormat);
  SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormatFrom(flatPixels_.data(), flatSize.width, flatSize.height, 32,
                                                           flatSize.width * 4, kFormat);
  const int stretched = whole != nullptr && scaled != nullptr ? SDL_SoftStretchLinear(whole, nullptr, scaled, nullptr) : -1;
  SDL_FreeSurface(scaled);
  SDL_FreeSurface(whole);
  if (stretched != 0) return fail(fmt::format("scale: {}", SDL_GetError()));
  turnClockwise(flatPixels_.data(), flatSize, turns, out.data());
  return {};
}

}  // namespace orvanta
