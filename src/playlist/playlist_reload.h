#pragma once

#include <stop_token>
#include <string>

#include "base/error.h"
#include "playlist/playlist.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

/// New tables and the document they were built from.
struct ReloadedMedia {
  SlideshowMedia media;
  Playlist playlist;
};

/// Reads and decodes the playlist again, writes missing QR files (when QR codes are on) and
/// decodes its pictures (taking over unchanged ones from `reuse`), keeping pixels within the
/// pixel budget; no textures, so it runs off the render thread. Fails with the read or decode
/// error, with "file does not exist" when nothing could be loaded, or when `stop` is requested.
[[nodiscard]] Result<ReloadedMedia> preparePlaylistReload(const std::string& playlistPath,
                                                          const MediaOptions& options,
                                                          const PictureReuse& reuse = {},
                                                          std::stop_token stop = {});

/// Reads the playlist again and builds its tables from the picture headers alone: no pixel is
/// decoded and every item stays. Logs its success line.
[[nodiscard]] Result<ReloadedMedia> reloadSlideshowMetadata(const std::string& playlistPath,
                                                            const MediaOptions& options);

}  // namespace orvanta
