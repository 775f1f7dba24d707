// The playlist document, as the management process writes it: decoded, and every item then
// taken the way the media tables take it (kind, display time, media path, QR file path).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "playlist/playlist.h"
#include "qr/qr_path.h"

namespace {

constexpr std::string_view kMediaDirectory = "/etc/orvanta-display/playlist";

// Whether `path` is `dir` itself or lies beneath it.
bool within(std::string_view path, std::string_view dir) {
  return path == dir || (path.starts_with(dir) && path.size() > dir.size() && path[dir.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  auto playlist = orvanta::decodePlaylist(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!playlist) return 0;
  for (size_t position = 0; position < playlist->Items.size(); ++position) {
    const orvanta::PlaylistItem& item = playlist->Items[position];
    static_cast<void>(orvanta::kindName(orvanta::itemKind(item)));
    static_cast<void>(orvanta::imageDisplayTime(item, *playlist, 0));
    require(within(orvanta::mediaPath(kMediaDirectory, item.FileName), kMediaDirectory),
            "a file name never leads out of the media directory");
    const std::string qrPath = orvanta::qrPathForItem(item.ID, position);
    require(qrPath.starts_with("/tmp/qr-") && qrPath.rfind('/') == 4, "a QR file lies directly in /tmp");
  }
  return 0;
}
