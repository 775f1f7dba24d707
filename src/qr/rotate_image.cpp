/*
 * Turns an image within its own frame by working backwards: each destination pixel looks up the
 * source pixel that lands on it.
 */
#include "qr/rotate_image.h"

#include <cstring>

namespace orvanta {

RgbaImage rotateImage(const RgbaImage& image, double angle) {
  if (angle == 0) return image;
  const int w = image.width;
  const int h = image.height;
  RgbaImage out;
  out.width = w;
  out.height = h;
  out.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx = x;
      int sy = y;
      if (angle == 90) {
        sx = y;
        sy = w - 1 - x;
      } else if (angle == 180) {
        sx = w - 1 - x;
        sy = h - 1 - y;
      } else if (angle == 270) {
        sx = h - 1 - y;
        sy = x;
      }
      // In a 2 × 3 image turned by 90, pixel (0, 2) would read column 2, which does not exist, and
      // keeps the zero fill.
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
      std::memcpy(&out.pixels[(static_cast<size_t>(y) * w + x) * 4],
                  &image.pixels[(static_cast<size_t>(sy) * w + sx) * 4], 4);
    }
  }
  return out;
}

}  // namespace orvanta
