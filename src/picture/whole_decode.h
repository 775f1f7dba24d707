#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "base/error.h"
#include "picture/picture_decode.h"
#include "picture/picture_header.h"

namespace orvanta {

/// Takes the one process-wide lock under which pictures are decoded whole: it bounds the memory
/// several decoding threads hold at once, and SDL_image loads its codec libraries on first use,
/// which is not safe to race.
[[nodiscard]] std::unique_lock<std::mutex> lockWholeDecode();

/// Decodes a picture of a format other than JPEG and PNG whole with SDL_image from all of its
/// `bytes` and shrinks it to `decodedSizeFor` its size. It is refused above kWholeDecodeMaxPixels:
/// before decoding when `header` holds its size, else once it is decoded; meanwhile SDL_image gets
/// no single allocation larger than such a picture at 4 bytes a pixel (or the file, if larger).
[[nodiscard]] Result<DecodedPicture> decodeWholePicture(std::span<const uint8_t> bytes, const PictureHeader& header,
                                                        const DecodeTarget& target);

/// The size of a picture whose header reveals none, found by decoding it whole under the same limit.
[[nodiscard]] Result<ImageSize> measureWholePicture(std::span<const uint8_t> bytes, const PictureHeader& header);

}  // namespace orvanta
