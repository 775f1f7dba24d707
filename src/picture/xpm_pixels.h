#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"

namespace orvanta {

/// Refuses an XPM (`bytes` starting with "/* XPM */") of one character per pixel and at most 256
/// colours in which a pixel names no colour of its table ("not a picture: XPM pixel names no
/// colour"): SDL_image 2.6 looks such a pixel up without checking and follows a null pointer.
/// Reads the quoted strings as SDL_image does: the description, the colours, then each row as the
/// width's worth of bytes after its opening quote. Anything else, and an XPM that SDL_image would
/// refuse on its own, passes.
[[nodiscard]] Status checkXpmPixels(std::span<const uint8_t> bytes);

}  // namespace orvanta
