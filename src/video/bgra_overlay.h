#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/png_codec.h"

namespace orvanta {

/// The side length S of the video QR overlay in pixels: the smaller of `screenWidth` and
/// `screenHeight` divided by 8 (fraction discarded), or 64 when that is not positive.
[[nodiscard]] int qrOverlaySize(int32_t screenWidth, int32_t screenHeight);

/// The BGRA overlay file of a QR PNG path: a final ".png" (only that lower-case ending) is
/// replaced by ".bgra"; any other name gets ".bgra" appended.
[[nodiscard]] std::string bgraPathFor(std::string_view pngPath);

/// Samples a decoded picture to `size` × `size` (above 0) by nearest neighbour, as raw
/// premultiplied BGRA rows (4 × `size` × `size` bytes, no header).
[[nodiscard]] Result<std::string> bgraOverlayPixels(const RgbaImage& image, int size);

/// Decodes the PNG at `pngPath`, samples it to S × S (`qrOverlaySize`) by nearest neighbour
/// and writes it to `bgraPath` as raw premultiplied BGRA rows (4 × S × S bytes, no header),
/// created or truncated with mode 0644 and never through a symbolic link; returns S.
[[nodiscard]] Result<int> writePNGToBGRA(const std::string& pngPath, const std::string& bgraPath,
                                         int32_t screenWidth, int32_t screenHeight);

}  // namespace orvanta
