#include "player/boundary_reload.h"

#include <unordered_map>

#include "base/log.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist_reload.h"

namespace orvanta {
namespace {

// Hands the textures of pictures that the new table shares with the old one over to it; entries
// of the new table that show the same picture share its texture.
void carryTexturesOver(SlideshowMedia& from, SlideshowMedia& to) {
  std::unordered_map<const DecodedPicture*, MediaEntry*> byPicture;
  for (MediaEntry& entry : from.entries) {
    if (entry.pixels && entry.texture) byPicture.emplace(entry.pixels.get(), &entry);
  }
  for (MediaEntry& entry : to.entries) {
    if (!entry.pixels) continue;
    auto found = byPicture.find(entry.pixels.get());
    if (found == byPicture.end()) continue;
    MediaEntry& old = *found->second;
    entry.texture = old.texture;
    if (old.qrTexture && old.qrCode == entry.qrCode && old.id == entry.id && old.position == entry.position) {
      entry.qrTexture = std::move(old.qrTexture);
      entry.qrOrientation = old.qrOrientation;
    }
  }
}

}  // namespace

PlaylistReloader::PlaylistReloader(ReloadSettings settings, std::atomic<int32_t>& requested)
    : settings_(std::move(settings)), requested_(requested) {}

void PlaylistReloader::poll(SlideshowLoop& loop) {
  int32_t pending = 1;
  if (!requested_.compare_exchange_strong(pending, 0)) return;
  // The new list may take over pictures the current one has decoded, when their files are unchanged.
  PictureReuse reuse = reusablePictures(loop.media(), settings_.media.dir);
  preparation_.start([path = settings_.playlistPath, options = settings_.media, reuse = std::move(reuse),
                      shutdown = settings_.shutdown](std::stop_token superseded) {
    // Either a newer request or the player's stop ends the preparation.
    std::stop_source stop;
    std::stop_callback onSuperseded(superseded, [&stop] { stop.request_stop(); });
    std::stop_callback onShutdown(shutdown, [&stop] { stop.request_stop(); });
    return preparePlaylistReload(path, options, reuse, stop.get_token());
  });
}

bool PlaylistReloader::pending() const { return requested_.load() != 0 || preparation_.busy(); }

bool PlaylistReloader::atBoundary(SlideshowLoop& loop) {
  if (loop.display().renderer == nullptr) {
    // After a video nothing is on screen to keep: a request is carried out now.
    int32_t expected = 1;
    bool requested = requested_.compare_exchange_strong(expected, 0);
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
  carryTexturesOver(loop.media(), reloaded.media);
  // The old textures go before the new table takes their place.
  loop.media().destroyTextures();
  loop.startNewList(std::move(reloaded.media), std::move(reloaded.playlist));
}

}  // namespace orvanta
