/*
 * Runs a child to its end in one loop that wakes for its exit, the deadline or the next
 * whileWaiting tick, whichever comes first.
 */
#include "base/process.h"

#include <signal.h>

#include "base/child_process.h"

namespace orvanta {

Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  using Clock = std::chrono::steady_clock;
  auto started = startProcess(argv, options);
  if (!started) return fail(started.error());
  ChildProcess& child = **started;
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;
  for (;;) {
    std::optional<Clock::time_point> wake = deadline;
    if (options.whileWaiting) {
      const auto tick = Clock::now() + options.whileWaitingEvery;
      // With a 300 ms timeout and the default tick of 1 s, the deadline stays the earlier one.
      if (!wake || tick < *wake) wake = tick;
    }
    if (child.waitUntil(wake)) break;
    if (deadline && Clock::now() >= *deadline) {
      child.signal(SIGKILL);
      child.result().timedOut = true;
      // Waits without a deadline, so the result is not moved out before the killed child has
      // ended.
      child.waitUntil(std::nullopt);
      break;
    }
    if (options.whileWaiting) options.whileWaiting();
  }
  return std::move(child.result());
}

}  // namespace orvanta
