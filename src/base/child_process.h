#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/process.h"

namespace orvanta {

/// A child started by `startProcess`, which its owner waits for in steps: between them it may
/// look at the child from outside and signal it. Until it is reaped, `terminateRunningChildren`
/// reaches it as it reaches the children of `runProcess`.
class ChildProcess {
 public:
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  /// A child still running is killed (SIGKILL) and reaped.
  ~ChildProcess();

  /// The child's process id.
  [[nodiscard]] pid_t pid() const { return pid_; }
  /// Waits until the child has ended or `deadline` has passed (nullopt: until it ends), reading
  /// its captured output meanwhile; true once it has ended and is reaped.
  bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);
  /// Sends `signalNumber` to the child unless it was reaped already.
  void signal(int signalNumber) const;
  /// How the child ended and what it wrote; complete once `waitUntil` returned true.
  [[nodiscard]] ProcessResult& result() { return result_; }

 private:
  struct Pipes;
  friend Result<std::unique_ptr<ChildProcess>> startProcess(const std::vector<std::string>& argv,
                                                            const SpawnOptions& options);
  ChildProcess(pid_t pid, std::unique_ptr<Pipes> pipes);
  void finish(int status);

  pid_t pid_;
  std::unique_ptr<Pipes> pipes_;
  bool reaped_ = false;
  ProcessResult result_;
};

/// Starts argv[0] as `runProcess` does (the same search, descriptors, signal state and errors)
/// and returns at once; `options.timeout` is left to the caller.
[[nodiscard]] Result<std::unique_ptr<ChildProcess>> startProcess(const std::vector<std::string>& argv,
                                                                const SpawnOptions& options = {});

}  // namespace orvanta
