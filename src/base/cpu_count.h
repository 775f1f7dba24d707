#pragma once

#include "base/error.h"

namespace orvanta {

/// How many CPUs the calling thread may run on: its affinity mask, which a cpuset, a container
/// or systemd's CPUAffinity= narrows below the machine's cores. An error when the mask cannot
/// be read.
[[nodiscard]] Result<unsigned> cpusThisThreadMayUse();

/// `cpusThisThreadMayUse`, else the machine's core count; at least one. Threads sized by the
/// machine's count alone would crowd a process confined to fewer CPUs, where spinning ones
/// (libvpx's) take the time of the rest.
[[nodiscard]] unsigned usableCpuCount();

}  // namespace orvanta
