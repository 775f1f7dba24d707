#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/layout.h"
#include "display/sdl_handles.h"
#include "playlist/playlist.h"
#include "qr/qr_path.h"

namespace orvanta {

/// Whether QR codes are shown for this run.
enum class QrCodes { Off, On };

/// Picture size that stands in for videos and for pictures whose size cannot be read.
inline constexpr ImageSize kPlaceholderSize{1920, 1080};

/// The per-item tables the slideshow draws from. The eight tables have one entry per playable
/// item, in playlist order; entry i of each describes the same item.
struct SlideshowMedia {
  std::vector<TexturePtr> textures;    // picture texture; null for videos and metadata-only records
  std::vector<TexturePtr> qrTextures;  // pre-rotated QR texture or null
  std::vector<std::string> fileNames;  // the item's fileName as written
  std::vector<std::string> ids;        // the item's id ("" when absent)
  std::vector<ImageSize> imageSizes;   // picture size; kPlaceholderSize for videos
  std::vector<int64_t> durations;      // display time in seconds; 0 for videos
  std::vector<std::string> types;      // "image" or "video"
  std::vector<std::string> qrCodes;    // QR content shown for the item, or ""

  /// Playlist position (0-based, counting left-out items) of each entry. Kept beside the
  /// tables: it names an item's QR file when images before it were left out.
  std::vector<size_t> positions;

  /// The item count: the length of `types`, else of `fileNames`, else of `textures`.
  [[nodiscard]] size_t itemCount() const;
  /// Whether entry `index` exists in `types` and is a video.
  [[nodiscard]] bool isVideo(size_t index) const;
};

/// What both builders take besides the playlist.
struct MediaOptions {
  std::string dir;                   // the playlist directory
  int64_t durationOverride = 0;      // replaces every image's display time when above 0
  QrCodes qrCodes = QrCodes::On;     // whether QR codes are shown
  int orientation = 0;               // turns the QR textures (with a renderer only)
  std::string qrDir = std::string(kDefaultQrDirectory);  // where the QR files lie
};

/// Decodes every image of `playlist` and uploads it as a texture with `renderer`; images that
/// cannot be loaded are logged and left out. Never fails as a whole; main thread only.
[[nodiscard]] SlideshowMedia loadPlaylistTextures(SDL_Renderer* renderer, const Playlist& playlist,
                                                  const MediaOptions& options);

/// Fills every table but the textures without a renderer: one entry per playlist item, with
/// kPlaceholderSize for pictures whose size cannot be read. Main thread only.
[[nodiscard]] SlideshowMedia buildPlaylistMetadata(const Playlist& playlist, const MediaOptions& options);

}  // namespace orvanta
