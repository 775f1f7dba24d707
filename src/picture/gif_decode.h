#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "display/sdl_handles.h"

namespace orvanta {

/// Decodes the picture of a GIF the way a still GIF is shown: its first frame whose sides are not
/// zero, at the frame's own size, as an 8-bit surface with the frame's colour table (else the
/// screen's) and, as colour key, the transparent index of the last graphic control extension before
/// it. Bytes between blocks that start none are passed over. A frame of more than `maxPixels` is
/// refused before anything is allocated for its pixels. Data that breaks off leaves the rows it
/// did not reach at index 0.
///
/// giflib decodes the data: it bounds its LZW tables and stack, where SDL_image 2.6 writes past
/// its state on a table that loops.
[[nodiscard]] Result<SurfacePtr> decodeGifFrame(std::span<const uint8_t> bytes, int64_t maxPixels);

}  // namespace orvanta
