#include "player/boundary_reload.h"

#include <utility>

#include "base/log.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist_reload.h"

namespace orvanta {

PlaylistReloader::PlaylistReloader(ReloadSettings settings) : settings_(std::move(settings)) {}

void PlaylistReloader::poll(SlideshowLoop& loop) {
  if (!std::exchange(requested_, false)) return;
  // The new list may take over pictures the current one has decoded, when their files are unchanged.
  PictureReuse reuse = reusablePictures(loop.tables(), settings_.media.dir);
  preparation_.start([path = settings_.playlistPath, options = settings_.media, reuse = std::move(reuse),
                      shutdown = settings_.shutdown](std::stop_token superseded) {
    // Either a newer request or the player's stop ends the preparation.
    std::stop_source stop;
    std::stop_callback onSuperseded(superseded, [&stop] { stop.request_stop(); });
    std::stop_callback onShutdown(shutdown, [&stop] { stop.request_stop(); });
    return preparePlaylistReload(path, options, reuse, stop.get_token());
  });
}

bool PlaylistReloader::pending() const { return requested_ || preparation_.busy(); }

bool PlaylistReloader::atBoundary(SlideshowLoop& loop) {
  if (!loop.hasDisplay()) {
    // After a video nothing is on screen to keep: a request is carried out now.
    bool requested = std::exchange(requested_, false);
    if (!requested && !preparation_.busy()) return false;
    if (!requested) {
      if (auto prepared = preparation_.take(); prepared && *prepared) {
        logf("📋 Playlist neu geladen: {} Items", (*prepared)->media.itemCount());
        install(loop, std::move(**prepared));
        return true;
      }
    }
    preparation_.cancel();
    MediaOptions options = settings_.media;
    auto reloaded = reloadSlideshowMetadata(settings_.playlistPath, options);
    if (!reloaded) {
      logf("⚠️  Playlist-Reload fehlgeschlagen: {}", reloaded.error());
      return false;
    }
    install(loop, std::move(*reloaded));
    return true;
  }

  auto prepared = preparation_.take();
  if (!prepared) return false;
  if (!*prepared) {
    logf("⚠️  Playlist-Reload fehlgeschlagen: {}", prepared->error());
    return false;
  }
  logf("📋 Playlist neu geladen: {} Items", (*prepared)->media.itemCount());
  install(loop, std::move(**prepared));
  return true;
}

void PlaylistReloader::install(SlideshowLoop& loop, ReloadedMedia reloaded) {
  loop.startNewList(std::move(reloaded.media));
}

}  // namespace orvanta
