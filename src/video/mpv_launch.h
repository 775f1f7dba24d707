#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "video/decode_profile.h"
#include "video/mpv_ipc.h"
#include "video/qr_overlay_options.h"

namespace orvanta {

/// Where `runVideoPlayer` finds mpv and its files; the defaults are the fixed locations.
struct MpvLaunchOptions {
  /// The program, looked up on `searchPath`.
  std::string program = "mpv";
  /// The search path ("dir:dir:..."); empty means the PATH variable.
  std::string searchPath;
  /// The IPC socket passed with "--input-ipc-server=" and removed before each start (a link
  /// there itself, never its target); left out when what lies there cannot be removed.
  std::string ipcSocketPath = std::string(kDefaultMpvIpcSocketPath);
  /// The overlay script locations.
  QrOverlayScripts scripts;
  /// Where the decode profile is chosen once and kept; never null.
  MpvDecodeArgsCache* decodeArgs = &processMpvDecodeArgs();
};

/// Plays `videoPath` full-screen in mpv and waits for it to exit: fixed options, the decode
/// profile, performance and DRM mode options, "--video-rotate=" unless `rotation` is 0, and
/// the QR overlay of `qrPngPath` (none when empty). Returns true when mpv exited with status 0;
/// any other end is logged.
bool runVideoPlayer(const std::string& videoPath, int rotation, const std::string& qrPngPath,
                    int displayOrientation, int32_t screenWidth, int32_t screenHeight,
                    const MpvLaunchOptions& options = {});

/// Whether a video file was made in the panel's orientation already: its last path element,
/// lower-cased, contains "_1.", "_2." or "_3.".
[[nodiscard]] bool isPreRotatedVideoPath(std::string_view path);

}  // namespace orvanta
