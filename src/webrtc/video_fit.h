#pragma once

#include "geometry/pixel_size.h"

namespace orvanta {

/// The size a `source` picture is encoded at: scaled down to fit inside `bound` keeping its
/// aspect ratio, never scaled up, each side rounded down to an even number (at least 2), as
/// the I420 chroma planes need.
[[nodiscard]] PixelSize fitVideoSize(PixelSize source, PixelSize bound);

}  // namespace orvanta
