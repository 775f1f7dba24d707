#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace orvanta {

std::string logTimestamp(long long epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

void logLine(std::string_view text) {
  std::string line = logTimestamp(static_cast<long long>(std::time(nullptr)));
  line.append(text);
  line.push_back('\n');
  // One write per line keeps lines of concurrent threads whole; retry only on EINTR or short
  // writes, and drop the rest when standard error is gone.
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void exitProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

void fatal(std::string_view text) {
  logLine(text);
  exitProcess(1);
}

}  // namespace orvanta
