#pragma once

#include "base/error.h"

namespace orvanta {

/// Lowers the calling thread's scheduling priority by `steps` nice steps (Linux keeps a nice
/// value per thread; the process's other threads keep theirs). Threads it starts from then on
/// inherit the lowered value. A thread may always lower its own priority, never raise it back
/// without privilege.
Status lowerCallingThreadPriority(int steps);

/// The calling thread's nice value.
Result<int> callingThreadNice();

}  // namespace orvanta
