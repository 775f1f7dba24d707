#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvanta {

/// The side of a QR code image in pixels.
inline constexpr int kQrImageSize = 256;

/// The light modules around the symbol on every side.
inline constexpr int kQrQuietZoneModules = 4;

/// Encodes the bytes of `content` as a QR code at error-correction level M in the smallest
/// version that holds them and renders it as a 256 × 256 PNG with a two-colour palette (white
/// index 0, black index 1): pixel p lies on module p · (modules + 8) / 256 of the symbol with its
/// quiet zone. Errors: "no data to encode", "content too long to encode", or the encoder's reason.
[[nodiscard]] Result<std::string> encodeQrPng(std::string_view content);

}  // namespace orvanta
