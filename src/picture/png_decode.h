#pragma once

#include <cstdio>

#include "base/error.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// The size of the PNG in `stream` from its header; refused as `decodePng` would refuse it.
[[nodiscard]] Result<ImageSize> readPngSize(FILE* stream);

/// Decodes the PNG in `stream` to `decodedSizeFor` its size: row by row when it is not
/// interlaced, else whole (refused above kWholeDecodeMaxPixels).
[[nodiscard]] Result<DecodedPicture> decodePng(FILE* stream, const DecodeTarget& target);

}  // namespace orvanta
