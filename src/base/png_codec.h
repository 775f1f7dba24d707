#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// A decoded picture: 8-bit red, green, blue and alpha per pixel, not premultiplied, row by row
/// from the top with a stride of `width * 4` bytes.
struct RgbaImage {
  /// Width in pixels.
  int width = 0;
  /// Height in pixels.
  int height = 0;
  /// The pixels, `width * height * 4` bytes.
  std::vector<uint8_t> pixels;
};

/// An opaque palette colour.
struct RgbColor {
  /// Red intensity.
  uint8_t red = 0;
  /// Green intensity.
  uint8_t green = 0;
  /// Blue intensity.
  uint8_t blue = 0;
};

/// Decodes a PNG file of any colour type and bit depth (palette, grey, RGB, with or without
/// alpha or a transparency chunk, 1 to 16 bits, interlaced or not) to 8-bit RGBA: 16-bit
/// samples keep their upper byte and no gamma conversion is applied. Pictures of more than 2^26
/// pixels are refused. Errors start with "png: ".
[[nodiscard]] Result<RgbaImage> decodePng(std::span<const uint8_t> bytes);

/// Encodes a palette PNG (colour type 3) from one palette index per pixel (row by row,
/// `width * height` entries) and 1 to 256 palette colours, with the smallest bit depth that
/// holds the palette: 1 bit per pixel for a two-colour palette.
[[nodiscard]] Result<std::string> encodePngPalette(int width, int height, std::span<const uint8_t> indices,
                                                   std::span<const RgbColor> palette);

/// Encodes an 8-bit RGB PNG (colour type 2) from rows of `width * 3` bytes that start `stride`
/// bytes apart.
[[nodiscard]] Result<std::string> encodePngRgb(int width, int height, std::span<const uint8_t> rgb, int stride);

}  // namespace orvanta
