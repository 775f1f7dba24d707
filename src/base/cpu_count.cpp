#include "base/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace orvanta {

Result<unsigned> cpusThisThreadMayUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return fail(errnoError("sched_getaffinity", "", errno));
  return static_cast<unsigned>(CPU_COUNT(&set));
}

unsigned usableCpuCount() {
  if (Result<unsigned> cpus = cpusThisThreadMayUse(); cpus && *cpus > 0) return *cpus;
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace orvanta
