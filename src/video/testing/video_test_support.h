#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/executable_search.h"
#include "base/png_codec.h"
#include "base/process.h"
#include "testing/temp_dir.h"

namespace orvanta::videotest {

/// An 8-bit RGBA colour, not premultiplied.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

/// Writes a `width` × `height` PNG with alpha whose pixel at (x, y) is `pixel(x, y)`; returns
/// whether it was written.
inline bool writeRgbaPng(const std::string& path, int width, int height,
                         const std::function<Rgba(int x, int y)>& pixel) {
  std::vector<uint8_t> buffer(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixel(x, y);
      uint8_t* p = &buffer[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, buffer.data(), 0, nullptr);
  png_image_free(&image);
  return ok != 0;
}

/// A `size` × `size` PNG in four coloured quarters: red top left, green top right, blue bottom
/// left, white bottom right.
inline bool writeQuarteredPng(const std::string& path, int size) {
  return writeRgbaPng(path, size, size, [size](int x, int y) {
    const bool right = x >= size / 2;
    const bool bottom = y >= size / 2;
    if (!right && !bottom) return Rgba{255, 0, 0, 255};
    if (right && !bottom) return Rgba{0, 255, 0, 255};
    if (!right) return Rgba{0, 0, 255, 255};
    return Rgba{255, 255, 255, 255};
  });
}

/// Whether a program can be found on PATH.
inline bool havePrograms(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!findExecutable(name)) return false;
  }
  return true;
}

/// Makes a one-second 320 × 240 video of a single colour (an ffmpeg colour name) at `path`;
/// returns whether ffmpeg succeeded.
inline bool makeColourVideo(const std::string& path, const std::string& colour) {
  auto result = runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=" + colour + ":size=320x240:rate=10:duration=1", "-pix_fmt", "yuv420p", path},
                           {.stdoutMode = ChildOutput::Discard, .stderrMode = ChildOutput::Discard});
  return result && result->exitCode == 0;
}

/// Reads a PNG file, or an empty picture when it cannot be read.
inline RgbaImage readPng(const std::string& path) {
  const std::string bytes = orvanta::testing::slurp(path);
  auto image = decodePng(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return image ? *image : RgbaImage{};
}

/// The colour at (x, y) of a decoded picture.
inline Rgba pixelAt(const RgbaImage& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

/// Whether two colours agree within `tolerance` per channel (alpha ignored).
inline bool near(Rgba a, Rgba b, int tolerance = 12) {
  auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

/// Prints a colour for test messages.
inline std::string colourText(Rgba c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

}  // namespace orvanta::videotest
