#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta {

/// One worker per CPU the process may use (`usableCpuCount`).
[[nodiscard]] size_t defaultWorkerCount();

/// A fixed set of threads taking tasks in the order they were submitted. Tasks must not throw.
class WorkerPool {
 public:
  /// Starts up to `threads` workers; when none can be started, `submit` runs tasks at once on
  /// the caller's thread. Each worker runs `atThreadExit` (when given) as its last act, for
  /// libraries that keep per-thread state.
  explicit WorkerPool(size_t threads = defaultWorkerCount(), std::function<void()> atThreadExit = {});
  /// Drops the tasks that have not started and waits for the running ones.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Queues `task` for the next free worker.
  void submit(std::function<void()> task);
  /// The number of running workers.
  [[nodiscard]] size_t size() const { return threads_.size(); }

 private:
  void work();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // Guarded by mu_.
  bool stopping_ = false;                    // Guarded by mu_.
  const std::function<void()> atThreadExit_;
  std::vector<std::thread> threads_;         // Written only by the constructor and destructor.
};

}  // namespace orvanta
