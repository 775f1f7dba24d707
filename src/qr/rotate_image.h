#pragma once

#include "base/png_codec.h"

namespace orvanta {

/// Turns `image` clockwise by `angle` degrees (90, 180 or 270; 0 returns the image unchanged and
/// any other angle copies it) into an image of the same width and height; where the turned
/// source of a destination pixel lies outside a non-square input, the pixel is transparent black.
[[nodiscard]] RgbaImage rotateImage(const RgbaImage& image, double angle);

}  // namespace orvanta
