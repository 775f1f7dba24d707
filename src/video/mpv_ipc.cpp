#include "video/mpv_ipc.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/debug_log.h"
#include "base/json.h"
#include "base/log.h"
#include "base/unix_socket.h"
#include "video/video_orientation.h"

namespace orvanta {
namespace {

// The socket lies in the shared /tmp: a link there is never followed, and a listener that does
// not take the connection, or the messages and answer them, holds the caller for this long at
// most, twice.
constexpr std::chrono::seconds kMpvTimeout{1};

// mpv's lines are short; a longer one without its line feed is no answer of mpv's.
constexpr size_t kMaxReplyLineBytes = 64 * 1024;

// Reads mpv's answers to `count` commands sent without request identifiers, which mpv answers in
// order; the events it writes in between are passed over. Each answer is its "error" member,
// "success" when the command was carried out.
Result<std::vector<std::string>> readReplies(int fd, size_t count, std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> replies;
  std::string pending;
  char buffer[4096];
  while (replies.size() < count) {
    auto n = readSome(fd, buffer, sizeof buffer, deadline);
    if (!n) return fail(n.error());
    if (*n == 0) return fail("connection closed before the answer");
    pending.append(buffer, *n);
    size_t start = 0;
    for (size_t end; replies.size() < count && (end = pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
      auto line = parseJsonStrict(std::string_view(pending).substr(start, end - start));
      if (!line || !line->is_object() || line->contains("event")) continue;
      const auto error = line->find("error");
      replies.push_back(error != line->end() && error->is_string() ? error->get<std::string>() : "no error member");
    }
    pending.erase(0, start);
    if (pending.size() > kMaxReplyLineBytes) return fail("answer line too long");
  }
  return replies;
}

}  // namespace

std::string videoTurnMessages(Orientation orientation, std::string_view videoPath) {
  std::string messages;
  if (!isPreRotatedVideoPath(videoPath)) {
    messages = fmt::format("{{\"command\":[\"set_property\",\"video-rotate\",{}]}}\n",
                           videoRotationFor(orientation, videoPath));
  }
  messages += fmt::format("{{\"command\":[\"script-message\",\"qr_overlay-orientation\",\"{}\"]}}\n",
                          overlayOrientationText(orientation));
  return messages;
}

void turnRunningVideo(Orientation orientation, const std::string& videoPath, const MpvIpcPaths& paths) {
  auto connection = connectUnixStream(
      paths.socketPath, {.links = Links::Refuse, .deadline = std::chrono::steady_clock::now() + kMpvTimeout});
  if (!connection) return;  // No mpv running: nothing to turn.
  const std::string messages = videoTurnMessages(orientation, videoPath);
  const auto deadline = std::chrono::steady_clock::now() + kMpvTimeout;
  if (auto sent = sendAll(connection->get(), messages, deadline); !sent) {
    logf("mpv IPC video-rotate send: {}", sent.error());
    return;
  }
  // The connection stays open until mpv has answered: mpv drops a client whose end is closed
  // when it writes an event to it, commands still unread included.
  const size_t commands = static_cast<size_t>(std::ranges::count(messages, '\n'));
  auto replies = readReplies(connection->get(), commands, deadline);
  if (!replies) {
    logf("mpv IPC video-rotate: keine Antwort: {}", replies.error());
    return;
  }
  const std::string& overlay = replies->back();
  if (overlay != "success") logf("mpv IPC qr_overlay-orientation: {}", overlay);
  if (isPreRotatedVideoPath(videoPath)) {
    debugLogf("mpv: vorgedrehtes Video bleibt bei 0°, QR-Overlay auf display={}", orientation);
  } else if (const std::string& rotation = replies->front(); rotation != "success") {
    logf("mpv IPC video-rotate: {}", rotation);
  } else {
    logf("🔄 mpv video-rotate auf {}° gesetzt (display={})", videoRotationFor(orientation, videoPath), orientation);
  }
}

}  // namespace orvanta
