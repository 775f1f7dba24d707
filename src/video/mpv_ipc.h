#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// The fixed path of mpv's JSON IPC socket, handed to mpv with "--input-ipc-server=".
inline constexpr std::string_view kDefaultMpvIpcSocketPath = "/tmp/orvanta-display-mpv.sock";

/// Where mpv's IPC socket lives; the default is the fixed path.
struct MpvIpcPaths {
  /// The Unix-domain socket that a running mpv listens on.
  std::string socketPath = std::string(kDefaultMpvIpcSocketPath);
};

/// The video-rotate angle for display orientation `orientation` (0 to 3): ((4 - d) * 90) mod 360,
/// that is 0, 270, 180 and 90.
[[nodiscard]] int mpvVideoRotateAngle(int orientation);

/// Sets the running mpv's video-rotate property to the angle of `orientation` by writing
/// {"command":["set_property","video-rotate",ANGLE]} and a line feed to its IPC socket, and logs
/// the outcome; when no mpv listens there, does nothing at all. The reply is not read. A link at
/// the socket's path is never followed, and a listener that takes neither the connection nor the
/// message within 1 s each is given up.
void trySetMpvVideoRotate(int orientation, const MpvIpcPaths& paths = {});

}  // namespace orvanta
