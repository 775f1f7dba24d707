/*
 * Keeps one process-wide log file together with the flag that tells whether it is in use.
 * Configuration replaces both, and each entry is then stamped with local time and handed to the
 * file in a single append. The file pointer is plain and the flag is relaxed, so configuration has
 * to finish before other threads log.
 */
#include "base/debug_log.h"

#include <ctime>
#include <memory>

#include "base/rotating_log_file.h"

namespace orvanta {
namespace {
// Set together with the flag by configureDebugLog, before any writer thread exists; held while
// debugging is on.
std::unique_ptr<RotatingLogFile>& debugLogFile() {
  static std::unique_ptr<RotatingLogFile> file;
  return file;
}
}  // namespace

void configureDebugLog(bool enabled, std::string path) {
  // The flag drops before the old file goes and rises only once the new one is held.
  detail::debugEnabledFlag.store(false, std::memory_order_relaxed);
  debugLogFile().reset();
  if (!enabled) return;
  debugLogFile() = std::make_unique<RotatingLogFile>(std::move(path), kDebugLogMaxBytes, 0644);
  detail::debugEnabledFlag.store(true, std::memory_order_relaxed);
}

std::string rfc3339Seconds(long long epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  std::string stamp = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900,
                                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec);
  long offset = local.tm_gmtoff;
  if (offset == 0) {
    stamp.push_back('Z');
  } else {
    char sign = offset < 0 ? '-' : '+';
    // With the sign split off, both parts stay positive: 19800 gives +05:30 and -10800 gives
    // -03:00.
    if (offset < 0) offset = -offset;
    stamp += fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
  }
  return stamp;
}

namespace detail {
void writeDebugEntry(std::string_view message) {
  std::string entry = rfc3339Seconds(static_cast<long long>(std::time(nullptr)));
  entry.push_back(' ');
  entry.append(message);
  entry.push_back('\n');
  // Failures are dropped: the next entry tries again.
  if (const auto& file = debugLogFile()) (void)file->append(entry);
}
}  // namespace detail

}  // namespace orvanta
