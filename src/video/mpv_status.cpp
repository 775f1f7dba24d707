#include "video/mpv_status.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unix_socket.h"

namespace orvanta {
namespace {

constexpr std::array<std::string_view, 4> kProperties = {"time-pos", "pause", "eof-reached", "estimated-vf-fps"};

// mpv's lines are short; a longer one without its line feed is no answer of mpv's.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Fills the field of `state` that property `index` answers; `data` is mpv's value.
void takeValue(MpvPlaybackState& state, size_t index, const nlohmann::ordered_json& data) {
  switch (index) {
    case 0:
      if (data.is_number()) state.position = data.get<double>();
      break;
    case 1:
      state.paused = data.is_boolean() && data.get<bool>();
      break;
    case 2:
      state.atEnd = data.is_boolean() && data.get<bool>();
      break;
    case 3:
      if (data.is_number()) state.frameRate = data.get<double>();
      break;
    default:
      break;
  }
}

}  // namespace

MpvStatusQuery::MpvStatusQuery(std::string socketPath, pid_t mpvPid)
    : socketPath_(std::move(socketPath)), mpvPid_(mpvPid) {}

bool MpvStatusQuery::connect(std::chrono::steady_clock::time_point deadline) {
  if (connection_.valid()) return true;
  auto connection = connectUnixStream(socketPath_, {.links = Links::Refuse, .deadline = deadline});
  if (!connection) return false;
  auto peer = peerProcessId(connection->get());
  if (!peer || *peer != mpvPid_) return false;
  connection_ = std::move(*connection);
  pending_.clear();
  return true;
}

std::optional<MpvPlaybackState> MpvStatusQuery::ask(std::chrono::steady_clock::time_point deadline) {
  if (!connect(deadline)) return std::nullopt;
  const uint64_t first = nextRequest_;
  nextRequest_ += kProperties.size();
  std::string questions;
  for (size_t i = 0; i < kProperties.size(); ++i) {
    questions += fmt::format("{{\"command\":[\"get_property\",\"{}\"],\"request_id\":{}}}\n", kProperties[i], first + i);
  }
  if (!sendAll(connection_.get(), questions, deadline)) {
    connection_.reset();
    return std::nullopt;
  }

  // Answers carry their request's id; events, and answers to questions an earlier call gave up
  // on, are passed over.
  MpvPlaybackState state;
  size_t answers = 0;
  char buffer[4096];
  while (answers < kProperties.size()) {
    auto n = readSome(connection_.get(), buffer, sizeof buffer, deadline);
    if (!n || *n == 0) {
      // A timeout keeps the connection: mpv may answer late, and those answers are skipped.
      if (!n && n.error().is(std::errc::timed_out)) return std::nullopt;
      connection_.reset();
      return std::nullopt;
    }
    pending_.append(buffer, *n);
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      auto line = parseJsonStrict(std::string_view(pending_).substr(start, end - start));
      if (!line || !line->is_object()) continue;
      const auto id = line->find("request_id");
      if (id == line->end() || !id->is_number_unsigned()) continue;
      const uint64_t request = id->get<uint64_t>();
      if (request < first || request >= first + kProperties.size()) continue;
      ++answers;
      const auto error = line->find("error");
      const auto data = line->find("data");
      if (error != line->end() && *error == "success" && data != line->end()) {
        takeValue(state, static_cast<size_t>(request - first), *data);
      }
    }
    pending_.erase(0, start);
    if (pending_.size() > kMaxLineBytes) {
      connection_.reset();
      return std::nullopt;
    }
  }
  return state;
}

}  // namespace orvanta
