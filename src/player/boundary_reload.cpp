#include "player/boundary_reload.h"

#include "base/log.h"
#include "display/display_handover.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist_reload.h"

namespace orvanta {

bool reloadAtBoundary(SlideshowLoop& loop, const ReloadSettings& settings, std::atomic<int32_t>& requested) {
  int32_t pending = 1;
  if (!requested.compare_exchange_strong(pending, 0)) return false;

  MediaOptions options = settings.media;
  options.orientation = loop.state().GetState().display;
  SDL_Renderer* renderer = loop.display().renderer;
  Result<ReloadedMedia> reloaded = renderer != nullptr
                                       ? reloadSlideshowMedia(renderer, settings.playlistPath, options)
                                       : reloadSlideshowMetadata(settings.playlistPath, options);
  if (!reloaded) {
    logf("⚠️  Playlist-Reload fehlgeschlagen: {}", reloaded.error());
    return false;
  }

  // The old textures go before the new tables take their place.
  destroySDLTextures(loop.media().textures, loop.media().qrTextures);
  loop.installSlideshowMedia(std::move(reloaded->media));
  loop.setPlaylist(std::move(reloaded->playlist));
  int count = static_cast<int>(loop.media().itemCount());
  loop.setIndices(0, count > 1 ? 1 : 0);
  return true;
}

}  // namespace orvanta
