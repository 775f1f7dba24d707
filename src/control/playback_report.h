#pragma once

#include <chrono>
#include <functional>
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

/// Connects to the agent's socket at `socketPath`, writes `line` and closes, logging a failure.
void deliverPlaybackReport(const std::string& socketPath, std::string_view line);

/// Runs a task in the background, or fails when it cannot be started.
using BackgroundTaskStarter = std::function<Status(std::function<void()> task)>;

/// Runs `task` on a detached thread of its own; the error tells why no thread could be started.
[[nodiscard]] Status startDetachedTask(std::function<void()> task);

/// Encodes the report of a finished item and hands its delivery to `startTask`; does nothing when
/// `socketPath` or `fileId` is empty.
void startPlaybackReport(const std::string& socketPath, const std::string& fileId,
                         std::chrono::system_clock::time_point playedAt, const BackgroundTaskStarter& startTask);

/// Reports a finished item to the playback agent from a detached thread and returns at once.
void notifyPlaybackEnded(const std::string& socketPath, const std::string& fileId,
                         std::chrono::system_clock::time_point playedAt);

}  // namespace orvanta
