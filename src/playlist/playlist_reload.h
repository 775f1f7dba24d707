#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "playlist/playlist.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

/// 1 while a playlist reload is pending. Set by `requestPlaylistReload` on a command thread,
/// consumed by compare-and-swap at the next item boundary on the main thread.
extern std::atomic<int32_t> playlistReloadRequested;

/// Marks a reload as pending and logs the request; the reload happens at the next item boundary.
void requestPlaylistReload(std::atomic<int32_t>& flag = playlistReloadRequested);

/// New tables and the document they were built from.
struct ReloadedMedia {
  SlideshowMedia media;
  Playlist playlist;
};

/// Reads and decodes the playlist again, writes missing QR files (when QR codes are on) and
/// builds new tables with textures. Fails with the read or decode error, or with
/// "file does not exist" when nothing could be loaded. Main thread only.
[[nodiscard]] Result<ReloadedMedia> reloadSlideshowMedia(SDL_Renderer* renderer, const std::string& playlistPath,
                                                         const MediaOptions& options);

/// Like `reloadSlideshowMedia`, without a renderer: tables without textures, one entry per item.
[[nodiscard]] Result<ReloadedMedia> reloadSlideshowMetadata(const std::string& playlistPath,
                                                            const MediaOptions& options);

}  // namespace orvanta
