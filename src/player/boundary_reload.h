#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "playlist/slideshow_media.h"

namespace orvanta {

class SlideshowLoop;

/// What a reload at an item boundary reads: the start-up values, passed on unchanged.
struct ReloadSettings {
  std::string playlistPath;
  MediaOptions media;  // dir, override, QR switch and QR directory; the orientation is read anew
};

/// Carries out a pending playlist reload at an item boundary: consumes the request flag, reads
/// the playlist again (with textures when the loop has a renderer, else without) and, on
/// success, installs the new tables and starts the new list at its first item. Returns true
/// when new tables were installed; a failure is logged and leaves the loop as it was.
bool reloadAtBoundary(SlideshowLoop& loop, const ReloadSettings& settings, std::atomic<int32_t>& requested);

}  // namespace orvanta
