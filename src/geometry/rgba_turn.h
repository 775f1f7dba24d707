#pragma once

#include <cstdint>
#include <span>

#include "base/png_codec.h"
#include "geometry/orientation.h"
#include "geometry/pixel_size.h"

namespace orvanta {

/// The size of a picture of `size` once turned by `turn`: its sides swapped for a sideways turn.
[[nodiscard]] PixelSize turnedSize(PixelSize size, Orientation turn);

/// Writes the RGBA pixels `in` of a picture of `size` (4 bytes per pixel, rows packed) turned
/// clockwise by the quarter turns of `turn` to `out`, a picture of `turnedSize(size, turn)`
/// with its rows packed. Both spans hold exactly width × height × 4 bytes.
void turnRgbaClockwise(std::span<const std::uint8_t> in, PixelSize size, Orientation turn,
                       std::span<std::uint8_t> out);

/// `image` turned clockwise by the quarter turns of `turn`; sideways, its sides are swapped.
[[nodiscard]] RgbaImage turnedClockwise(const RgbaImage& image, Orientation turn);

}  // namespace orvanta
