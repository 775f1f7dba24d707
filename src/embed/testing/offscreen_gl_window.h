#pragma once

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/offscreen_video.h"

namespace orvanta::testing {

/// A hidden window of SDL's offscreen driver with a renderer of `flags`: GL through EGL with
/// SDL_RENDERER_ACCELERATED, SDL's software renderer with SDL_RENDERER_SOFTWARE. SDL is set up
/// and shut down with it; the GL driver stays loaded (see `keepGlDriversLoaded`).
class OffscreenGlWindow {
 public:
  OffscreenGlWindow(int width, int height, Uint32 rendererFlags = SDL_RENDERER_ACCELERATED) {
    useOffscreenVideo();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      ADD_FAILURE() << SDL_GetError();
      return;
    }
    const Uint32 windowFlags = SDL_WINDOW_HIDDEN | (rendererFlags & SDL_RENDERER_ACCELERATED ? SDL_WINDOW_OPENGL : 0);
    window_ = SDL_CreateWindow("test", 0, 0, width, height, windowFlags);
    if (window_ == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, rendererFlags);
    if (renderer_ == nullptr) ADD_FAILURE() << SDL_GetError();
  }
  ~OffscreenGlWindow() {
    // Before the last window goes, which unloads the driver.
    keepGlDriversLoaded();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  OffscreenGlWindow(const OffscreenGlWindow&) = delete;
  OffscreenGlWindow& operator=(const OffscreenGlWindow&) = delete;

  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

/// Writes a clip of `seconds` at 10 frames/s, 64 × 48, red above and blue below, to `path`
/// with ffmpeg (H.264 in MP4); a failure fails the test.
inline void writeTestClip(const std::string& path, int seconds) {
  const std::string command = "ffmpeg -loglevel error -nostdin -y -f lavfi -i color=c=red:s=64x48:r=10:d=" +
                              std::to_string(seconds) +
                              " -vf drawbox=x=0:y=24:w=64:h=24:color=blue:t=fill -c:v libx264 -pix_fmt yuv420p '" +
                              path + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg could not make " << path;
}

}  // namespace orvanta::testing
