#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <stop_token>

namespace orvanta {

/// 1 once SIGTERM or SIGINT has arrived; read at the head of every loop pass.
extern std::atomic<int32_t> shutdownRequested;

/// Blocks SIGTERM and SIGINT in the calling thread, so every thread it starts afterwards
/// inherits the block, and ignores SIGPIPE process-wide. Returns the set of blocked signals.
sigset_t blockShutdownSignals();

/// The signal watcher: waits for SIGTERM or SIGINT in `signals` with sigwait, stores 1 into
/// `flag`, asks `stop` to stop (which ends picture decodes under way) and logs the shutdown line
/// once; later signals are taken and dropped, so none ends the process by itself. Never returns.
[[noreturn]] void watchShutdownSignals(sigset_t signals, std::atomic<int32_t>& flag, std::stop_source stop);

/// Blocks the signals and starts `watchShutdownSignals` on a detached thread of its own.
void startShutdownWatcher(std::atomic<int32_t>& flag, std::stop_source stop = std::stop_source{});

}  // namespace orvanta
