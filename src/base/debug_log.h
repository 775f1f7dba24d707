#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvanta {

/// The fixed path of the debug log.
inline constexpr std::string_view kDefaultDebugLogPath = "/tmp/quovix-debug.log";

/// The size at which the debug log is moved to its path with ".1" appended and started anew.
inline constexpr long kDebugLogMaxBytes = 10L << 20;

namespace detail {
// Written once at start-up before other threads exist, then only read.
inline std::atomic<bool> debugEnabledFlag{false};
void writeDebugEntry(std::string_view message);
}  // namespace detail

/// Whether debug lines are written. Callers on the per-frame path test this before they
/// prepare arguments.
[[nodiscard]] inline bool debugEnabled() {
  return detail::debugEnabledFlag.load(std::memory_order_relaxed);
}

/// Switches the debug log on or off and binds its file (default: the fixed path). Called once
/// at start-up, before any other thread exists; tests may call it again.
void configureDebugLog(bool enabled, std::string path = std::string(kDefaultDebugLogPath));

/// Appends one entry "RFC3339-time message\n" to the debug log while debugging is on; does
/// nothing at all while it is off. Failures are dropped silently.
template <typename... Args>
void debugLogf(fmt::format_string<Args...> format, Args&&... args) {
  if (!debugEnabled()) return;
  detail::writeDebugEntry(fmt::format(format, std::forward<Args>(args)...));
}

/// The debug log's time stamp of a moment in local time: "2025-03-14T09:26:53+01:00", with
/// "Z" instead of the offset when the local zone is at UTC.
[[nodiscard]] std::string rfc3339Seconds(long long epochSeconds);

}  // namespace orvanta
