#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

/// The directory that holds the QR code files.
inline constexpr std::string_view kDefaultQrDirectory = "/tmp";

/// The QR code file of a playlist item: "qr-ID.png" when the identifier is not empty and has
/// neither a "/" nor a NUL byte, else "qr-item-POSITION.png", joined to `dir` as a path element,
/// so every file lies directly in `dir`.
[[nodiscard]] std::string qrPathForItem(std::string_view id, std::size_t position,
                                        std::string_view dir = kDefaultQrDirectory);

}  // namespace orvanta
