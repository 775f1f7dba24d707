#pragma once

#include <string>

#include "playlist/playlist.h"
#include "qr/qr_path.h"

namespace orvanta {

/// Makes the QR code file in `qrDir` of every item with a QR content hold the code of that
/// content, in playlist order: a missing file is written, and one that holds anything else (an
/// older code of the same id, a planted file, a link, a FIFO) is replaced in one step, never
/// written through. Where two items share a file, the first one's code wins. Failures are logged
/// per item and do not stop the others.
void ensureAllQRFiles(const Playlist& playlist, const std::string& qrDir = std::string(kDefaultQrDirectory));

}  // namespace orvanta
