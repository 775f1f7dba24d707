#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/orientation.h"
#include "video/decode_profile.h"
#include "video/mpv_environment.h"
#include "video/mpv_ipc.h"
#include "video/mpv_wait.h"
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
  /// The mpv settings of the environment, read at start-up.
  MpvEnvironment environment;
  /// Where the decode profile is chosen once and kept; never null.
  MpvDecodeArgsCache* decodeArgs = &processMpvDecodeArgs();
  /// How the wait watches the video and whom it feeds; the watchdog is fed by the decode
  /// profile's trial runs too.
  MpvWaitOptions wait;
};

/// Plays `videoPath` full-screen in mpv and waits for it to exit: fixed options, the decode
/// profile, performance and DRM mode options, "--video-rotate=" with `videoRotationFor` the
/// panel's `orientation` unless that is 0, and the QR overlay of `qrPngPath` (none when empty)
/// in the corner of `orientation`. Returns true when mpv exited with status 0; any other end is
/// logged. A stuck video is ended (`waitForMpv`) and counts as not played.
bool runVideoPlayer(const std::string& videoPath, Orientation orientation, const std::string& qrPngPath,
                    int32_t screenWidth, int32_t screenHeight, const MpvLaunchOptions& options = {});

}  // namespace orvanta
