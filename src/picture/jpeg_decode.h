#pragma once

#include <cstdio>

#include "base/error.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// The DCT scale factors a JPEG may be decoded at: 1/1, 1/2, 1/4 and 1/8 (libjpeg-turbo has SIMD
/// code for them), or every M/8.
enum class JpegScaleFactors { PowersOfTwo, Eighths };

/// libjpeg's inverse DCT: the accurate integer one, or the fast one (less accurate).
enum class JpegDct { Accurate, Fast };

/// How JPEGs are decoded; the defaults are the measured choice (bench/README.md).
struct JpegDecodeOptions {
  JpegScaleFactors factors = JpegScaleFactors::PowersOfTwo;
  JpegDct dct = JpegDct::Accurate;
};

/// Multi-scan JPEGs (progressive ones, for instance) keep every DCT coefficient until the last
/// scan; they are refused when those would take more than this many bytes.
inline constexpr int64_t kJpegCoefficientMaxBytes = int64_t{256} * 1024 * 1024;

/// The size of the JPEG in `stream` from its header, turned by its EXIF orientation; refused as
/// `decodeJpeg` would refuse it.
[[nodiscard]] Result<ImageSize> readJpegSize(FILE* stream);

/// Decodes the JPEG in `stream` at the smallest DCT scale that covers `decodedSizeFor` its shown
/// size, then shrinks it row by row to exactly that size and turns it by its EXIF orientation.
[[nodiscard]] Result<DecodedPicture> decodeJpeg(FILE* stream, const DecodeTarget& target,
                                                const JpegDecodeOptions& options = {});

}  // namespace orvanta
