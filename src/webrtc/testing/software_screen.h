#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>

#include "webrtc/video_fit.h"

namespace orvanta::testing {

/// A colour as the frame pump reads it back: red, green, blue.
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
  }
};

inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kGreen{0, 255, 0};

/// A software renderer on a surface of the screen's size, standing in for the loop's: its
/// `drawAgain` paints the left half of the screen red and the right half green, and counts the
/// times it ran.
class SoftwareScreen {
 public:
  explicit SoftwareScreen(PixelSize screen) : size(screen) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, screen.width, screen.height, 32, SDL_PIXELFORMAT_RGBA8888);
    renderer = SDL_CreateSoftwareRenderer(surface_);
    paint();
  }
  ~SoftwareScreen() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface_);
  }
  SoftwareScreen(const SoftwareScreen&) = delete;
  SoftwareScreen& operator=(const SoftwareScreen&) = delete;

  /// Paints the frame on the renderer's current target, in screen coordinates.
  void paint() const {
    SDL_SetRenderDrawColor(renderer, kRed.r, kRed.g, kRed.b, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, kGreen.r, kGreen.g, kGreen.b, 255);
    const SDL_Rect right{size.width / 2, 0, size.width - size.width / 2, size.height};
    SDL_RenderFillRect(renderer, &right);
  }

  PixelSize size;
  SDL_Renderer* renderer = nullptr;
  int drawn = 0;
  std::function<void()> drawAgain = [this] {
    ++drawn;
    paint();
  };

 private:
  SDL_Surface* surface_ = nullptr;
};

/// The pixel at (`x`, `y`) of an RGBA picture `width` pixels wide.
inline Rgb pixelAt(std::span<const std::uint8_t> rgba, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

}  // namespace orvanta::testing
