#include "base/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvanta {
namespace {

// Linux's weakest nice value.
constexpr int kWeakestNice = 19;

}  // namespace

Result<int> callingThreadNice() {
  // -1 is a valid nice value: only errno tells a failure apart.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (nice == -1 && errno != 0) return fail(errnoError("getpriority", "", errno));
  return nice;
}

Status lowerCallingThreadPriority(int steps) {
  Result<int> nice = callingThreadNice();
  if (!nice) return fail(nice.error());
  const int lowered = std::min(*nice + std::max(steps, 0), kWeakestNice);
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), lowered) != 0) {
    return fail(errnoError("setpriority", "", errno));
  }
  return {};
}

}  // namespace orvanta
