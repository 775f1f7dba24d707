#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// What happens to a child's output stream.
enum class ChildOutput { Inherit, Discard, Capture };

/// How `runProcess` connects and limits a child.
struct SpawnOptions {
  /// Where the child's standard output goes.
  ChildOutput stdoutMode = ChildOutput::Inherit;
  /// Where the child's standard error goes.
  ChildOutput stderrMode = ChildOutput::Inherit;
  /// Killed (SIGKILL) after this long; nullopt = wait for ever.
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;
  /// Called by `runProcess` on the waiting thread about every `whileWaitingEvery` while the
  /// child runs, e.g. to tell a watchdog that the waiting thread is alive.
  std::function<void()> whileWaiting = nullptr;
  std::chrono::milliseconds whileWaitingEvery = std::chrono::seconds(1);
};

/// How a child ended and what it wrote to the captured streams.
struct ProcessResult {
  int exitCode = -1;        // exit status, or -1 when a signal ended it
  int termSignal = 0;       // the signal that ended it, else 0
  bool timedOut = false;    // whether the timeout killed it
  std::string capturedStdout;
  std::string capturedStderr;
};

/// Runs argv[0] (looked up on PATH when it has no "/") with stdin from /dev/null, the default
/// signal mask and default dispositions (posix_spawn with POSIX_SPAWN_SETSIGMASK|SETSIGDEF), and waits for it.
/// Fails only when the child cannot be started (error text like "fork/exec NAME: no such file or directory").
///
/// The child inherits the environment, the working directory and descriptors 0 to 2 only (as
/// `options` connect them); every other descriptor is closed in it. A name that the search path
/// does not hold fails with `exec: "NAME": executable file not found in $PATH`. Captured output
/// is collected until the child has ended: what its own children write after that is not waited
/// for, so a grandchild that keeps a pipe open cannot hold the caller.
Result<ProcessResult> runProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});

/// Sends `signalNumber` to every child that `runProcess` is waiting for, and to every child it
/// starts from now on, at once: after a shutdown request no child keeps the process waiting.
void terminateRunningChildren(int signalNumber);

}  // namespace orvanta
