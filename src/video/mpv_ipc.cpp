#include "video/mpv_ipc.h"

#include <chrono>

#include <fmt/format.h>

#include "base/debug_log.h"
#include "base/log.h"
#include "base/unix_socket.h"

namespace orvanta {
namespace {

// The socket lies in the shared /tmp: a link there is never followed, and a listener that does
// not take the connection or the messages holds the caller for this long at most, twice.
constexpr std::chrono::seconds kMpvTimeout{1};

}  // namespace

std::string videoTurnMessages(Orientation orientation, std::string_view videoPath) {
  std::string messages;
  if (!isPreRotatedVideoPath(videoPath)) {
    messages = fmt::format("{{\"command\":[\"set_property\",\"video-rotate\",{}]}}\n", drawingAngle(orientation));
  }
  messages += fmt::format("{{\"command\":[\"script-message\",\"qr_overlay-orientation\",\"{}\"]}}\n", orientation);
  return messages;
}

void turnRunningVideo(Orientation orientation, const std::string& videoPath, const MpvIpcPaths& paths) {
  auto connection = connectUnixStream(
      paths.socketPath, {.links = Links::Refuse, .deadline = std::chrono::steady_clock::now() + kMpvTimeout});
  if (!connection) return;  // No mpv running: nothing to turn.
  const std::string messages = videoTurnMessages(orientation, videoPath);
  if (auto sent = sendAll(connection->get(), messages, std::chrono::steady_clock::now() + kMpvTimeout); !sent) {
    logf("mpv IPC video-rotate send: {}", sent.error());
    return;
  }
  if (isPreRotatedVideoPath(videoPath)) {
    debugLogf("mpv: vorgedrehtes Video bleibt bei 0°, QR-Overlay auf display={}", orientation);
  } else {
    logf("🔄 mpv video-rotate auf {}° gesetzt (display={})", drawingAngle(orientation), orientation);
  }
}

}  // namespace orvanta
