#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_quote.h"

namespace orvanta {

/// Formats a point in time as RFC 3339 local time with the nanoseconds trimmed of trailing zeros
/// (no point when they are all zero) and the zone as "Z" for a zero offset, else "+hh:mm"/"-hh:mm".
[[nodiscard]] Result<std::string> formatPlayedAt(std::chrono::system_clock::time_point playedAt);

/// Encodes one playback report, {"fileId":...,"playedAt":...} without blanks and without the line feed.
[[nodiscard]] Result<std::string> encodePlaybackReport(std::string_view fileId,
                                                       std::chrono::system_clock::time_point playedAt);

/// One report on its way to the playback agent: the agent's socket path as it was when the item
/// ended, the item's id, and the line with its line feed.
struct PlaybackReport {
  std::string socketPath;
  std::string fileId;
  std::string line;
};

/// Builds the report of a finished item, its line ending in a line feed. The error reads
/// "playback notify marshal: reason" when the time cannot be encoded.
[[nodiscard]] Result<PlaybackReport> makePlaybackReport(const std::string& socketPath, const std::string& fileId,
                                                        std::chrono::system_clock::time_point playedAt);

/// Connects to the report's socket, writes its line and closes, giving up at `deadline`. The
/// error is the log line: "playback notify dial: %v" or "playback notify write: %v".
[[nodiscard]] Status deliverPlaybackReport(const PlaybackReport& report,
                                           std::chrono::steady_clock::time_point deadline);

}  // namespace orvanta
