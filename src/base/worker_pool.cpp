#include "base/worker_pool.h"

#include <system_error>

#include "base/cpu_count.h"

namespace orvanta {

size_t defaultWorkerCount() { return usableCpuCount(); }

WorkerPool::WorkerPool(size_t threads, std::function<void()> atThreadExit) : atThreadExit_(std::move(atThreadExit)) {
  for (size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers, or none: submit then runs tasks itself
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  if (atThreadExit_) atThreadExit_();
}

}  // namespace orvanta
