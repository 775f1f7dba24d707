#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/error.h"
#include "display/layout.h"
#include "geometry/pixel_size.h"

namespace orvanta {

/// Byte order of one decoded pixel in memory. On little-endian machines `Bgra` is SDL's
/// ARGB8888 and `Rgba` is SDL's ABGR8888.
enum class PixelOrder { Bgra, Rgba };

/// Pictures that can only be decoded whole (formats other than JPEG and non-interlaced PNG) are
/// refused above this many pixels, read from the header before any pixel is decoded.
inline constexpr int64_t kWholeDecodeMaxPixels = 16 * 1024 * 1024;

/// Pictures decoded row by row (JPEG after its DCT scaling, non-interlaced PNG) are refused when
/// more than this many pixels would pass through the downscaler: beyond it a decode would take
/// minutes on the board although its memory stays small.
inline constexpr int64_t kStreamDecodeMaxPixels = int64_t{1} << 28;

/// Files larger than this are refused before any byte is decoded.
inline constexpr int64_t kPictureFileMaxBytes = int64_t{256} * 1024 * 1024;

/// Where decoded pictures are drawn: the screen and the renderer's limits.
struct DecodeTarget {
  int screenWidth = 1920;
  int screenHeight = 1080;
  /// The renderer's largest texture side; 0 means no limit.
  int maxTextureWidth = 0;
  int maxTextureHeight = 0;
  PixelOrder order = PixelOrder::Bgra;
};

/// Identity of a file as it was when it was decoded: a picture replaced under the same name
/// differs in at least one field.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

/// A picture decoded at the size it is drawn at, already turned by its EXIF orientation:
/// 4 bytes per pixel in `order`, rows packed (pitch = 4 · width), straight alpha.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  PixelOrder order = PixelOrder::Bgra;
  /// Whether some pixel is not fully opaque.
  bool hasAlpha = false;
  /// The picture's own size, turned by its EXIF orientation; the layout is computed from it.
  ImageSize sourceSize;
  /// The file the pixels came from.
  FileIdentity file;
  std::vector<uint8_t> pixels;

  [[nodiscard]] size_t byteSize() const { return pixels.size(); }
};

/// The size a picture of `width` × `height` is decoded at: the largest rectangle it fills on the
/// screen in any of the four orientations, never enlarged, never beyond the texture limits, at
/// least 1 × 1.
[[nodiscard]] PixelSize decodedSizeFor(double width, double height, const DecodeTarget& target);

/// Reads only the picture's header: its size turned by its EXIF orientation. No pixel is decoded.
[[nodiscard]] Result<ImageSize> readPictureSize(const std::string& path);

/// Decodes the picture at `path` to `decodedSizeFor` its turned size, in bounded memory whatever
/// the header declares. Safe to call from several threads at once.
[[nodiscard]] Result<DecodedPicture> decodePicture(const std::string& path, const DecodeTarget& target);

/// The identity of the file at `path` now.
[[nodiscard]] Result<FileIdentity> fileIdentityOf(const std::string& path);

}  // namespace orvanta
