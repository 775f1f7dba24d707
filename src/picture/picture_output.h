#pragma once

#include <cstdint>

#include "picture/area_downscale.h"
#include "picture/exif_orientation.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// The size a picture stored as `storedWidth` × `storedHeight` is shrunk to before it is turned
/// by `orientation`: `decodedSizeFor` its shown size, with the sides swapped back where the
/// orientation swaps them.
[[nodiscard]] PixelSize storedTargetSize(int64_t storedWidth, int64_t storedHeight, ExifOrientation orientation,
                                         const DecodeTarget& target);

/// The shown size of a picture stored as `storedWidth` × `storedHeight`.
[[nodiscard]] ImageSize shownSize(int64_t storedWidth, int64_t storedHeight, ExifOrientation orientation);

/// The picture a complete downscaler holds, turned by `orientation`; `file` is left for the caller.
[[nodiscard]] DecodedPicture finishPicture(AreaDownscaler& scaler, PixelOrder order, ImageSize sourceSize,
                                           ExifOrientation orientation);

}  // namespace orvanta
