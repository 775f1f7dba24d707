#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvanta {

/// Encodes `content` as a QR code PNG and creates the file `path` with it (mode 0644 less the
/// umask). The path must not exist yet: an existing file or a symbolic link there is never
/// written or written through. The errors are the encoder's and `writeNewFile`'s.
[[nodiscard]] Status writeQRToFile(const std::string& path, std::string_view content);

/// What `syncQRFile` did.
enum class QrFileSync { Unchanged, Written, Failed };

/// Makes the file at `path` hold exactly the QR code PNG of `content`. When what is there is
/// anything else (a stale or planted PNG, a link, a FIFO, nothing), a new file is created beside
/// it and renamed over the path in one step: never written through, never blocking. Failures are
/// logged.
QrFileSync syncQRFile(const std::string& path, std::string_view content);

/// Whether anything exists at `path`, a dangling symbolic link included.
[[nodiscard]] bool qrFileExists(const std::string& path);

}  // namespace orvanta
