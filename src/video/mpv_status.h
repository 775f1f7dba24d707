#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "video/stuck_video.h"

namespace orvanta {

/// Asks one running mpv, over its IPC socket, how its video stands. The connection is made at
/// the first question and kept; one that fails is dropped and made again at the next. Only the
/// mpv process it was made for is asked: a listener at the path that is not that process (a
/// link there, or a socket someone else put in the shared directory) is never believed.
class MpvStatusQuery {
 public:
  /// A query of the mpv with process id `mpvPid` listening at `socketPath`.
  MpvStatusQuery(std::string socketPath, pid_t mpvPid);

  /// Asks for "time-pos", "pause", "eof-reached" and "estimated-vf-fps"; nullopt when mpv did
  /// not answer all four by `deadline`.
  [[nodiscard]] std::optional<MpvPlaybackState> ask(std::chrono::steady_clock::time_point deadline);

 private:
  bool connect(std::chrono::steady_clock::time_point deadline);

  std::string socketPath_;
  pid_t mpvPid_;
  UniqueFd connection_;
  std::string pending_;  // received text after the last whole line
  uint64_t nextRequest_ = 1;
};

}  // namespace orvanta
