#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/png_codec.h"

namespace orvanta {

/// The side length S of the video QR overlay in pixels: `qrSideFor` the screen, or 64 when that
/// is not positive.
[[nodiscard]] int qrOverlaySize(int32_t screenWidth, int32_t screenHeight);

/// The BGRA overlay file of a QR PNG path: a final ".png" (only that lower-case ending) is
/// replaced by ".bgra"; any other name gets ".bgra" appended.
[[nodiscard]] std::string bgraPathFor(std::string_view pngPath);

/// The largest QR code PNG read for a video; the player's own are a few kilobytes.
inline constexpr size_t kMaxQrPngBytes = size_t{4} << 20;

/// Reads the QR code PNG at `pngPath` for a video's overlay. It lies in the shared /tmp, so only
/// a regular file of at most kMaxQrPngBytes, reached without a symbolic link, is read, and the
/// open never blocks (a FIFO there does not hold the caller). A missing file fails with errno
/// ENOENT in the error.
[[nodiscard]] Result<std::string> readQrPng(const std::string& pngPath);

/// Samples a decoded picture to `size` × `size` (above 0) by nearest neighbour, as raw
/// premultiplied BGRA rows (4 × `size` × `size` bytes, no header).
[[nodiscard]] Result<std::string> bgraOverlayPixels(const RgbaImage& image, int size);

/// Decodes the PNG file content `png`, samples it to S × S (`qrOverlaySize`) by nearest
/// neighbour and puts it at `bgraPath` as raw premultiplied BGRA rows (4 × S × S bytes, no
/// header) in a new file of mode 0644 renamed into place; returns S.
[[nodiscard]] Result<int> writePNGToBGRA(std::string_view png, const std::string& bgraPath, int32_t screenWidth,
                                         int32_t screenHeight);

}  // namespace orvanta
