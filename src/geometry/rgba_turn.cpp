/*
 * Turns packed RGBA pictures by walking the output and looking up the source pixel for each place,
 * so no output pixel is left unwritten. The output's shape comes from `turnedSize` both where the
 * buffer is made and where it is filled, which keeps the row lengths in step.
 */
#include "geometry/rgba_turn.h"

#include <cstddef>
#include <cstring>

namespace orvanta {

PixelSize turnedSize(PixelSize size, Orientation turn) {
  return turnsSideways(turn) ? PixelSize{size.height, size.width} : size;
}

// The spans must not overlap, or source pixels would be overwritten before they are read.
void turnRgbaClockwise(std::span<const std::uint8_t> in, PixelSize size, Orientation turn,
                       std::span<std::uint8_t> out) {
  const PixelSize outSize = turnedSize(size, turn);
  for (int y = 0; y < outSize.height; ++y) {
    for (int x = 0; x < outSize.width; ++x) {
      int fromX = x;
      int fromY = y;
      switch (turn) {
        // For a source 2 wide and 3 high, output (0, 0) reads source (0, 2), the bottom left
        // pixel.
        case Orientation::Clockwise90:
          fromX = y;
          fromY = size.height - 1 - x;
          break;
        case Orientation::Clockwise180:
          fromX = size.width - 1 - x;
          fromY = size.height - 1 - y;
          break;
        case Orientation::Clockwise270:
          fromX = size.width - 1 - y;
          fromY = x;
          break;
        case Orientation::Upright: break;
      }
      std::memcpy(out.data() + (static_cast<size_t>(y) * static_cast<size_t>(outSize.width) + x) * 4,
                  in.data() + (static_cast<size_t>(fromY) * static_cast<size_t>(size.width) + fromX) * 4, 4);
    }
  }
}

RgbaImage turnedClockwise(const RgbaImage& image, Orientation turn) {
  if (turn == Orientation::Upright) return image;
  const PixelSize size = turnedSize({image.width, image.height}, turn);
  // A turn keeps the number of pixels, so the source's byte count fits the output too.
  RgbaImage out{size.width, size.height, std::vector<uint8_t>(image.pixels.size())};
  turnRgbaClockwise(image.pixels, {image.width, image.height}, turn, out.pixels);
  return out;
}

}  // namespace orvanta
