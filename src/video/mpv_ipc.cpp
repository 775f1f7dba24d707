#include "video/mpv_ipc.h"

#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unix_socket.h"

namespace orvanta {
namespace {

// The socket lies in the shared /tmp: a link there is never followed, and a listener that does
// not take the connection or the message holds the command for this long at most, twice.
constexpr std::chrono::seconds kMpvTimeout{1};

}  // namespace

int mpvVideoRotateAngle(int orientation) { return ((4 - orientation) * 90) % 360; }

void trySetMpvVideoRotate(int orientation, const MpvIpcPaths& paths) {
  int angle = mpvVideoRotateAngle(orientation);
  auto connection = connectUnixStream(
      paths.socketPath, {.links = Links::Refuse, .deadline = std::chrono::steady_clock::now() + kMpvTimeout});
  if (!connection) return;  // No mpv running: nothing to turn.
  std::string message = fmt::format("{{\"command\":[\"set_property\",\"video-rotate\",{}]}}\n", angle);
  if (auto sent = sendAll(connection->get(), message, std::chrono::steady_clock::now() + kMpvTimeout); !sent) {
    logf("mpv IPC video-rotate send: {}", sent.error());
    return;
  }
  logf("🔄 mpv video-rotate auf {}° gesetzt (display={})", angle, orientation);
}

}  // namespace orvanta
