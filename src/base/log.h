#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvanta {

/// Writes one log line to standard error: "YYYY/MM/DD HH:MM:SS " (local time), the text and a
/// line feed, with a single write so lines of different threads never interleave.
void logLine(std::string_view text);

/// Formats a log line with fmt and writes it through `logLine`.
template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

/// Writes `text` as a log line, flushes standard error and ends the process with status 1 at
/// once: no destructor runs, so threads still using shared objects cannot trip over them.
[[noreturn]] void fatal(std::string_view text);

/// Formats a fatal line with fmt and ends the process through `fatal`.
template <typename... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> format, Args&&... args) {
  fatal(fmt::format(format, std::forward<Args>(args)...));
}

/// Flushes standard output and standard error and ends the process with `status` at once,
/// without running destructors of objects that other threads may still be using.
[[noreturn]] void exitProcess(int status);

/// The log prefix for a local time given as seconds since the epoch: "YYYY/MM/DD HH:MM:SS ".
std::string logTimestamp(long long epochSeconds);

}  // namespace orvanta
