// Writes the benchmark pictures: kPictureCount JPEG files of kPictureWidth x kPictureHeight with
// photo-like content (smooth colour fields, edges and fine grain), so that decoding costs about
// what a camera picture of that size costs. Usage: make_jpegs OUTPUT_DIR [COUNT [WIDTH HEIGHT]]
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_pictures.h"
#include "display/sdl_handles.h"

namespace {

constexpr int kQuality = 90;

using orvanta::bench::clampByte;
using orvanta::bench::XorShift;

// Paints picture `index` into the RGB24 surface: a diagonal colour field that differs per
// picture, a grid of blocks with hard edges and a grain of a few levels.
void paintPicture(SDL_Surface* surface, int index) {
  XorShift random{0x9E3779B9u ^ static_cast<uint32_t>(index * 7919 + 1)};
  const int w = surface->w;
  const int h = surface->h;
  const int blockSide = 120 + 20 * (index % 5);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < w; ++x) {
      int block = ((x / blockSide) * 31 + (y / blockSide) * 17 + index * 11) % 64;
      uint32_t grain = random.next();
      int noise = static_cast<int>(grain & 15u) - 8;
      int r = (x * 200) / w + block + index * 3 + noise;
      int g = (y * 200) / h + (block >> 1) + noise;
      int b = ((x + y) * 160) / (w + h) + 80 - block + static_cast<int>((grain >> 8) & 7u);
      row[3 * x + 0] = clampByte(r);
      row[3 * x + 1] = clampByte(g);
      row[3 * x + 2] = clampByte(b);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [COUNT [WIDTH HEIGHT]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int count = argc >= 3 ? std::stoi(argv[2]) : orvanta::bench::kPictureCount;
  const int width = argc == 5 ? std::stoi(argv[3]) : orvanta::bench::kPictureWidth;
  const int height = argc == 5 ? std::stoi(argv[4]) : orvanta::bench::kPictureHeight;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  orvanta::SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24));
  if (!surface) {
    std::fprintf(stderr, "cannot create the picture surface: %s\n", SDL_GetError());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    paintPicture(surface.get(), i);
    const std::string path = (dir / orvanta::bench::pictureFileName(i)).string();
    if (IMG_SaveJPG(surface.get(), path.c_str(), kQuality) != 0) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), IMG_GetError());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
