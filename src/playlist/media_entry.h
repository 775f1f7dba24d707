#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "display/layout.h"
#include "geometry/orientation.h"
#include "display/sdl_handles.h"
#include "picture/picture_decode.h"

namespace orvanta {

/// How an entry is played: drawn by the player, or handed to mpv.
enum class MediaKind { Image, Video };

/// Picture size that stands in for videos and for pictures whose size cannot be read.
inline constexpr ImageSize kPlaceholderSize{1920, 1080};

/// One playable item of the slideshow. Everything but the texture fields and `pixels` is fixed
/// when the entry is built; those three change on the main thread only, as memory allows.
struct MediaEntry {
  MediaKind kind = MediaKind::Image;
  /// The item's fileName as written (not joined with the directory).
  std::string fileName;
  /// The item's id ("" when absent).
  std::string id;
  /// The picture's size for the layout, turned by its EXIF orientation; kPlaceholderSize for
  /// videos.
  ImageSize size = kPlaceholderSize;
  /// Display time in seconds; 0 for videos.
  int64_t duration = 0;
  /// The QR content shown for the item, or "".
  std::string qrCode;
  /// The item's position in the playlist (0-based, counting left-out items); it names the QR
  /// file when pictures before it were left out.
  size_t position = 0;

  /// The size the picture is decoded and uploaded at; 0 × 0 while unknown and for videos.
  PixelSize decodedSize;
  /// The decoded pixels while they are kept (within the picture memory budget), else null.
  /// Entries that show the same file share them.
  std::shared_ptr<const DecodedPicture> pixels;
  /// The whole picture as a texture, ready to draw, or null; shared like the pixels.
  SharedTexture texture;
  /// The QR code texture, turned for `qrOrientation`, or null.
  TexturePtr qrTexture;
  /// The orientation the QR texture was last made for; none before the first try.
  std::optional<Orientation> qrOrientation;
  /// A texture being filled band by band ahead of its turn, and the rows filled so far.
  TexturePtr partialTexture;
  int uploadedRows = 0;
  /// A decode has been asked of the workers and has not come back.
  bool decoding = false;
  /// The picture could not be decoded when it was needed again; it is skipped.
  bool broken = false;

  [[nodiscard]] bool isVideo() const { return kind == MediaKind::Video; }
  /// Bytes of the picture at its decoded size (4 per pixel).
  [[nodiscard]] size_t decodedBytes() const {
    return static_cast<size_t>(decodedSize.width) * static_cast<size_t>(decodedSize.height) * 4;
  }
  /// Destroys the entry's textures; the pixels stay.
  void destroyTextures() {
    texture.reset();
    qrTexture.reset();
    partialTexture.reset();
    uploadedRows = 0;
    qrOrientation.reset();
  }
};

}  // namespace orvanta
