#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/error.h"

namespace orvanta {

/// A picture format recognised by its first bytes (TGA, which has none, by plausible header fields).
enum class PictureFormat { Unknown, Jpeg, Png, Gif, Bmp, Webp, Qoi, Pnm, Pcx, Tiff, Tga };

/// A width and height as a header states them, before any check.
struct HeaderSize {
  int64_t width = 0;
  int64_t height = 0;
};

/// What the first bytes of a file say: its format, and its size where the format keeps it in a
/// few fixed fields (not for JPEG and PNG, which their libraries read).
struct PictureHeader {
  PictureFormat format = PictureFormat::Unknown;
  /// The size of the picture the decoder gives.
  std::optional<HeaderSize> size;
  /// Set where the decoder may allocate for more pixels than `size` on its way to the picture: a
  /// GIF's logical screen or a frame before the one it decodes, a TIFF's tiles.
  std::optional<HeaderSize> largest;

  /// The size to hold against the limits before decoding: `largest` when set, else `size`.
  [[nodiscard]] std::optional<HeaderSize> bound() const { return largest ? largest : size; }
};

/// Recognises the format of `bytes` (the start of a file, or all of it) and reads the size of a
/// GIF, BMP, WebP, QOI, PNM, PCX, TIFF or TGA from it the way SDL_image reads it; a size whose
/// fields lie beyond `bytes`, or that the fields do not settle, is left unread.
[[nodiscard]] PictureHeader readPictureHeader(std::span<const uint8_t> bytes);

/// Refuses a size without pixels ("picture has no pixels: W × H") or of more than `maxPixels`
/// ("picture too large: W × H").
[[nodiscard]] Status checkPictureSize(int64_t width, int64_t height, int64_t maxPixels);

}  // namespace orvanta
