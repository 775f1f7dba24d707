#pragma once

#include <string>

#include "playlist/playlist.h"
#include "qr/qr_path.h"

namespace orvanta {

/// Writes the QR code file of every item with a QR content whose file does not exist yet in
/// `qrDir`, in playlist order; an existing file of any kind is left alone. Failures are logged
/// per item and do not stop the others.
void ensureAllQRFiles(const Playlist& playlist, const std::string& qrDir = std::string(kDefaultQrDirectory));

}  // namespace orvanta
