#include "playlist/slideshow_media.h"

#include <SDL2/SDL_image.h>

#include "base/debug_log.h"
#include "base/log.h"
#include "qr/qr_code.h"

namespace orvanta {
namespace {

// Appends the entries every item has, whatever its kind.
void appendCommon(SlideshowMedia& media, const PlaylistItem& item, size_t position, ItemKind kind,
                  ImageSize size, int64_t duration) {
  media.fileNames.push_back(item.FileName);
  media.ids.push_back(item.ID);
  media.imageSizes.push_back(size);
  media.durations.push_back(duration);
  media.types.emplace_back(kindName(kind));
  media.positions.push_back(position);
}

// A video entry: no textures, the placeholder size, no display time.
void appendVideo(SlideshowMedia& media, const PlaylistItem& item, size_t position, QrCodes qrCodes) {
  media.textures.emplace_back();
  media.qrTextures.emplace_back();
  appendCommon(media, item, position, ItemKind::Video, kPlaceholderSize, 0);
  media.qrCodes.push_back(qrCodes == QrCodes::On ? item.QrCode : std::string());
}

}  // namespace

size_t SlideshowMedia::itemCount() const {
  if (!types.empty()) return types.size();
  if (!fileNames.empty()) return fileNames.size();
  return textures.size();
}

bool SlideshowMedia::isVideo(size_t index) const { return index < types.size() && types[index] == "video"; }

SlideshowMedia loadPlaylistTextures(SDL_Renderer* renderer, const Playlist& playlist,
                                    const MediaOptions& options) {
  SlideshowMedia media;
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    std::string path = mediaPath(options.dir, item.FileName);
    if (itemKind(item) == ItemKind::Video) {
      appendVideo(media, item, position, options.qrCodes);
      logf("✅ Video in Playlist: {}", path);
      continue;
    }

    SurfacePtr surface(IMG_Load(path.c_str()));
    if (!surface) {
      logf("⚠️ Bild konnte nicht geladen werden: {}", path);
      continue;
    }
    TexturePtr texture(SDL_CreateTextureFromSurface(renderer, surface.get()));
    if (!texture) {
      logf("⚠️ Texture konnte nicht erstellt werden: {}", path);
      continue;
    }
    ImageSize size{static_cast<double>(surface->w), static_cast<double>(surface->h)};
    surface.reset();
    int64_t duration = imageDisplayTime(item, playlist, options.durationOverride);
    media.textures.push_back(std::move(texture));
    appendCommon(media, item, position, ItemKind::Image, size, duration);

    if (options.qrCodes == QrCodes::On && !item.QrCode.empty()) {
      std::string qrPath = qrPathForItem(item.ID, position, options.qrDir);
      TexturePtr qr = createQRTextureFromFile(renderer, qrPath, options.orientation);
      if (!qr) qr = createQRTexture(renderer, item.QrCode, options.orientation);
      if (qr) debugLogf("QR-Overlay für Bild geladen: id={}, path={}", item.ID, qrPath);
      media.qrTextures.push_back(std::move(qr));
      media.qrCodes.push_back(item.QrCode);
    } else {
      media.qrTextures.emplace_back();
      media.qrCodes.emplace_back();
    }
    logf("✅ Bild geladen: {} (Duration: {} s)", path, duration);
  }
  return media;
}

SlideshowMedia buildPlaylistMetadata(const Playlist& playlist, const MediaOptions& options) {
  SlideshowMedia media;
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    std::string path = mediaPath(options.dir, item.FileName);
    if (itemKind(item) == ItemKind::Video) {
      appendVideo(media, item, position, options.qrCodes);
      logf("✅ Video in Playlist (Metadaten): {}", path);
      continue;
    }
    ImageSize size = kPlaceholderSize;
    if (SurfacePtr surface{IMG_Load(path.c_str())}) {
      size = {static_cast<double>(surface->w), static_cast<double>(surface->h)};
    } else {
      logf("⚠️ Bild-Metadaten: Datei nicht lesbar: {}", path);
    }
    media.textures.emplace_back();
    media.qrTextures.emplace_back();
    appendCommon(media, item, position, ItemKind::Image, size,
                 imageDisplayTime(item, playlist, options.durationOverride));
    media.qrCodes.push_back(options.qrCodes == QrCodes::On ? item.QrCode : std::string());
  }
  return media;
}

}  // namespace orvanta
