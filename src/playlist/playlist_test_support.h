#pragma once

#include <cstdint>
#include <string>

#include "playlist/playlist.h"

namespace orvanta::testing {

/// A playlist item with the fields the media tests vary.
inline PlaylistItem item(std::string id, std::string fileName, std::string type, int64_t duration,
                         std::string qrCode) {
  PlaylistItem i;
  i.ID = std::move(id);
  i.FileName = std::move(fileName);
  i.Type = std::move(type);
  i.Duration = duration;
  i.QrCode = std::move(qrCode);
  return i;
}

}  // namespace orvanta::testing
