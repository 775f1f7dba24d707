#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "geometry/pixel_size.h"
#include "testing/offscreen_video.h"
#include "testing/scoped_env.h"
#include "webrtc/testing/software_screen.h"

namespace orvanta::testing {

inline constexpr Rgb kBlue{0, 0, 255};
inline constexpr Rgb kWhite{255, 255, 255};

/// A hidden window of SDL's offscreen video driver with a renderer of SDL's `driver` name
/// ("opengl", "opengles2", "software"), standing in for the loop's screen. `paint` draws four
/// quarters, red top left, green top right, blue bottom left and white bottom right, so that any
/// flip or turn shows; `drawAgain` paints and counts.
/// Call `open` from a test's SetUp (it asserts); closed with the object.
class OffscreenScreen {
 public:
  explicit OffscreenScreen(PixelSize screen) : size(screen) {}
  ~OffscreenScreen() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    if (initialised_) SDL_Quit();
  }
  OffscreenScreen(const OffscreenScreen&) = delete;
  OffscreenScreen& operator=(const OffscreenScreen&) = delete;

  void open(const std::string& driver) {
    useOffscreenVideo();
    // Mesa's softpipe compiles nothing at run time. llvmpipe's JIT registers its unwind tables
    // under a lock that the exact unwinder of AddressSanitizer, which this binary's GStreamer
    // tests need, takes again from malloc: under it, the first draw never returns.
    env_.set("GALLIUM_DRIVER", "softpipe");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    initialised_ = true;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver.c_str());
    window_ = SDL_CreateWindow("screen", 0, 0, size.width, size.height, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window_, -1, 0);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(renderer, &info), 0);
    ASSERT_EQ(std::string(info.name), driver);
    keepGlDriversLoaded();
  }

  /// Paints the four quarters on the renderer's current target, in screen coordinates.
  void paint() const {
    const int halfWidth = size.width / 2;
    const int halfHeight = size.height / 2;
    const struct {
      Rgb colour;
      SDL_Rect rect;
    } quarters[] = {
        {kRed, {0, 0, halfWidth, halfHeight}},
        {kGreen, {halfWidth, 0, size.width - halfWidth, halfHeight}},
        {kBlue, {0, halfHeight, halfWidth, size.height - halfHeight}},
        {kWhite, {halfWidth, halfHeight, size.width - halfWidth, size.height - halfHeight}},
    };
    for (const auto& quarter : quarters) {
      SDL_SetRenderDrawColor(renderer, quarter.colour.r, quarter.colour.g, quarter.colour.b, 255);
      SDL_RenderFillRect(renderer, &quarter.rect);
    }
  }

  PixelSize size;
  SDL_Renderer* renderer = nullptr;
  int drawn = 0;
  std::function<void()> drawAgain = [this] {
    ++drawn;
    paint();
  };

 private:
  ScopedEnv env_;
  bool initialised_ = false;
  SDL_Window* window_ = nullptr;
};

/// The colours of the four quarters of an RGBA picture, read a quarter of the way in from each
/// corner: top left, top right, bottom left, bottom right.
struct Quarters {
  Rgb topLeft, topRight, bottomLeft, bottomRight;
  friend bool operator==(const Quarters&, const Quarters&) = default;
};

inline Quarters quartersOf(std::span<const std::uint8_t> rgba, PixelSize size) {
  const int left = size.width / 4;
  const int right = size.width - 1 - size.width / 4;
  const int top = size.height / 4;
  const int bottom = size.height - 1 - size.height / 4;
  return {pixelAt(rgba, size.width, left, top), pixelAt(rgba, size.width, right, top),
          pixelAt(rgba, size.width, left, bottom), pixelAt(rgba, size.width, right, bottom)};
}

inline std::ostream& operator<<(std::ostream& out, const Quarters& q) {
  return out << q.topLeft << " " << q.topRight << " / " << q.bottomLeft << " " << q.bottomRight;
}

}  // namespace orvanta::testing
