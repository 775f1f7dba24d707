#pragma once

#include <signal.h>

#include "player/loop_requests.h"

namespace orvanta {

/// Blocks SIGTERM and SIGINT in the calling thread, so every thread it starts afterwards
/// inherits the block, and ignores SIGPIPE process-wide. Returns the set of blocked signals.
sigset_t blockShutdownSignals();

/// The signal watcher: waits for SIGTERM or SIGINT in `signals` with sigwait, posts the shutdown
/// to `requests` (which also ends picture decodes under way) and logs the shutdown line once;
/// later signals are taken and dropped, so none ends the process by itself. Never returns.
[[noreturn]] void watchShutdownSignals(sigset_t signals, LoopRequests& requests);

/// Blocks the signals and starts `watchShutdownSignals` on a detached thread of its own;
/// `requests` must outlive the process's threads.
void startShutdownWatcher(LoopRequests& requests);

}  // namespace orvanta
