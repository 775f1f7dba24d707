#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanta {

/// How a picture is stored relative to how it is shown, as EXIF's orientation tag says: 1 as
/// shown, 2 mirrored left to right, 3 turned by 180°, 4 mirrored top to bottom, 5 transposed,
/// 6 to be turned 90° clockwise, 7 transversed, 8 to be turned 270° clockwise.
enum class ExifOrientation : uint8_t {
  Normal = 1,
  MirrorHorizontal = 2,
  Rotate180 = 3,
  MirrorVertical = 4,
  Transpose = 5,
  Rotate90 = 6,
  Transverse = 7,
  Rotate270 = 8,
};

/// The orientation an EXIF block states (the APP1 payload of a JPEG, starting with "Exif"), or
/// `Normal` when it states none or cannot be read.
[[nodiscard]] ExifOrientation exifOrientationOf(const uint8_t* data, size_t size);

/// Whether showing a picture of this orientation swaps its width and height.
[[nodiscard]] bool swapsSides(ExifOrientation orientation);

/// Turns `pixels` (4 bytes each, `width` × `height`, rows packed) from how they are stored to how
/// they are shown; for `swapsSides` the result is `height` × `width`.
[[nodiscard]] std::vector<uint8_t> turnPixels(const std::vector<uint8_t>& pixels, int width, int height,
                                              ExifOrientation orientation);

}  // namespace orvanta
