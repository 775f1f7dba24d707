#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvanta::testing {

/// The straight RGBA colour of the pixel at (x, y).
using PixelFunction = std::function<std::array<uint8_t, 4>(int x, int y)>;

/// How a test JPEG stores its colours.
enum class JpegColours { Rgb, Grey, Cmyk };

/// Whether a test JPEG is written in one sequential scan or in progressive scans.
enum class JpegScans { Sequential, Progressive };

/// Options of a test JPEG.
struct JpegFileOptions {
  JpegColours colours = JpegColours::Rgb;
  JpegScans scans = JpegScans::Sequential;
  /// An APP1 payload written right after SOI when not empty.
  std::string app1;
  int quality = 95;
};

/// Writes a JPEG of `width` × `height` row by row (alpha is ignored; grey takes the green channel;
/// CMYK stores Adobe's inverted inks).
void writeJpeg(const std::string& path, int width, int height, const PixelFunction& pixel,
               const JpegFileOptions& options = {});

/// Whether a test PNG is interlaced.
enum class PngInterlace { None, Adam7 };

/// Writes an 8-bit RGBA PNG of `width` × `height` row by row, so even a huge one takes one row of
/// memory; `compressionLevel` is zlib's.
void writePng(const std::string& path, int width, int height, const PixelFunction& pixel,
              PngInterlace interlace = PngInterlace::None, int compressionLevel = 6);

/// Byte order of a test EXIF block.
enum class ExifEndian { Little, Big };

/// An APP1 payload ("Exif\0\0", a TIFF header and IFD0) holding only the orientation tag.
[[nodiscard]] std::string exifWithOrientation(int orientation, ExifEndian endian);

}  // namespace orvanta::testing
