/*
 * Walks the playlist once and brings one QR file per distinct path up to date through syncQRFile,
 * logging those it wrote.
 */
#include "playlist/qr_files.h"

#include <set>

#include "base/log.h"
#include "qr/qr_code.h"

namespace orvanta {

void ensureAllQRFiles(const Playlist& playlist, const std::string& qrDir) {
  std::set<std::string> done;
  for (size_t position = 0; position < playlist.Items.size(); ++position) {
    const PlaylistItem& item = playlist.Items[position];
    if (item.QrCode.empty()) continue;
    std::string path = qrPathForItem(item.ID, position, qrDir);
    // Without this, items sharing a path would overwrite each other on every call.
    if (!done.insert(path).second) continue;
    if (syncQRFile(path, item.QrCode) == QrFileSync::Written) logf("✅ QR gespeichert: {}", path);
  }
}

}  // namespace orvanta
