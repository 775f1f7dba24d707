#pragma once

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_log.h"
#include "base/worker_pool.h"
#include "display/sdl_handles.h"
#include "playlist/playlist.h"
#include "testing/temp_dir.h"

namespace orvanta::testing {

/// A playlist item with the fields the media tests vary.
inline PlaylistItem item(std::string id, std::string fileName, std::string type, int64_t duration,
                         std::string qrCode) {
  PlaylistItem i;
  i.ID = std::move(id);
  i.FileName = std::move(fileName);
  i.Type = std::move(type);
  i.Duration = duration;
  i.QrCode = std::move(qrCode);
  return i;
}

/// Writes a BMP picture of `width` × `height` in one colour to `name` inside `dir` and returns its path.
inline std::string writePicture(const TempDir& dir, std::string_view name, int width, int height) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_FillRect(surface.get(), nullptr, SDL_MapRGBA(surface->format, 200, 10, 10, 255));
  std::string path = dir.file(name);
  EXPECT_EQ(SDL_SaveBMP(surface.get(), path.c_str()), 0) << SDL_GetError();
  return path;
}

/// A software renderer drawing into a surface: no window and no display needed. Textures made
/// with it must go before it does.
class SurfaceRenderer {
 public:
  explicit SurfaceRenderer(int width = 64, int height = 48)
      : target_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32)),
        renderer_(SDL_CreateSoftwareRenderer(target_.get())) {}
  ~SurfaceRenderer() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;

  /// The renderer, or null when SDL refused it (SDL's error set).
  [[nodiscard]] SDL_Renderer* get() const { return renderer_; }

 private:
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
};

/// Switches the debug log on into a file of its own for its lifetime. Every thread that may
/// write debug lines must have ended before it goes.
class DebugLogCapture {
 public:
  DebugLogCapture() { configureDebugLog(true, dir_.file("debug.log")); }
  ~DebugLogCapture() { configureDebugLog(false); }
  DebugLogCapture(const DebugLogCapture&) = delete;
  DebugLogCapture& operator=(const DebugLogCapture&) = delete;

  /// Everything written so far.
  [[nodiscard]] std::string text() const { return slurp(dir_.file("debug.log")); }
  /// How many entries written so far contain `needle`.
  [[nodiscard]] size_t count(std::string_view needle) const {
    size_t n = 0;
    std::istringstream lines(text());
    for (std::string line; std::getline(lines, line);) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  TempDir dir_;
};

/// A worker pool whose tasks may call SDL, as the picture decoder does: each worker frees SDL's
/// per-thread state as it ends, as the player's own pool does.
class SdlWorkers : public WorkerPool {
 public:
  explicit SdlWorkers(size_t threads) : WorkerPool(threads, SDL_TLSCleanup) {}
};

}  // namespace orvanta::testing
