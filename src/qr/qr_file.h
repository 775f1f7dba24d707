#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// Encodes `content` as a QR code PNG and creates the file `path` with it (mode 0644 less the
/// umask). The path must not exist yet: an existing file or a symbolic link there is never
/// written or written through. Returns whether the file was written; failures are logged.
bool writeQRToFile(const std::string& path, std::string_view content);

/// Whether anything exists at `path`, a dangling symbolic link included.
[[nodiscard]] bool qrFileExists(const std::string& path);

}  // namespace orvanta
