#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/orientation.h"

namespace orvanta {

/// Where the mpv overlay script is looked for.
struct QrOverlayScripts {
  /// The installed script, tried first.
  std::string installedPath = "/usr/lib/orvanta-display/qr_overlay.lua";
  /// The script relative to the working directory, tried when the installed one is missing.
  std::string localPath = "qr_overlay.lua";
};

/// The mpv options that overlay the QR code PNG at `pngPath` on a video, in the corner of
/// `orientation`: "--script=" and
/// "--script-opts=" for the overlay script fed with a fresh BGRA copy of the PNG, or one
/// "--vf=" filter fallback (with its warning in the log) when the copy cannot be written or no
/// script exists, or nothing when the PNG does not exist. Each step leaves a debug line.
[[nodiscard]] std::vector<std::string> qrOverlayArgs(const std::string& pngPath, Orientation orientation,
                                                     int32_t screenWidth, int32_t screenHeight,
                                                     const QrOverlayScripts& scripts = {});

}  // namespace orvanta
