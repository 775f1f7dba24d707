#pragma once

#include <string>
#include <string_view>

#include "geometry/orientation.h"

namespace orvanta {

/// The fixed path of mpv's JSON IPC socket, handed to mpv with "--input-ipc-server=".
inline constexpr std::string_view kDefaultMpvIpcSocketPath = "/tmp/orvanta-display-mpv.sock";

/// Where mpv's IPC socket lives; the default is the fixed path.
struct MpvIpcPaths {
  /// The Unix-domain socket that a running mpv listens on.
  std::string socketPath = std::string(kDefaultMpvIpcSocketPath);
};

/// The IPC lines that turn the running video at `videoPath` for the panel's new `orientation`:
/// {"command":["set_property","video-rotate",ANGLE]} with `videoRotationFor` the orientation,
/// left out for a pre-rotated video, which stays as it is; then
/// {"command":["script-message","qr_overlay-orientation","TURNS"]}, which moves the overlay
/// script's QR code to the orientation's corner. Each line ends with a line feed.
[[nodiscard]] std::string videoTurnMessages(Orientation orientation, std::string_view videoPath);

/// Turns the video at `videoPath` that mpv is playing for the panel's new `orientation` by
/// writing `videoTurnMessages` to mpv's IPC socket, waits for mpv's answers, and logs the
/// outcome: the turn counts as done only once mpv answered "success" to it. When no mpv listens
/// there, does nothing at all. A link at the socket's path is never followed; a listener that
/// does not take the connection within 1 s, or the messages and answer them within 1 s more,
/// is given up.
void turnRunningVideo(Orientation orientation, const std::string& videoPath, const MpvIpcPaths& paths = {});

}  // namespace orvanta
