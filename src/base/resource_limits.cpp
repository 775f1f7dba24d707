/*
 * Reads both descriptor limits first, so the hard one is written back unchanged and an equal pair
 * returns without a second system call.
 */
#include "base/resource_limits.h"

#include <sys/resource.h>

#include <cerrno>

namespace orvanta {

Status raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(errnoError("getrlimit", "", errno));
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(errnoError("setrlimit", "", errno));
  return {};
}

}  // namespace orvanta
