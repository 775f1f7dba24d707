/*
 * Checks the worker pool through its visible effects: which threads run tasks, what happens with
 * no workers, and what destruction waits for. Inner scopes end a pool's life at a chosen point, so
 * what follows sees the state after all workers were joined.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace orvanta {
namespace {

TEST(WorkerPool, RunsEveryTaskOnItsWorkers) {
  WorkerPool pool(3);
  ASSERT_EQ(pool.size(), 3u);
  std::mutex mu;
  std::set<std::thread::id> seen;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 30; ++i) {
    // std::function needs a copyable callable and a promise can only be moved, so the task holds
    // it through a shared pointer.
    auto promise = std::make_shared<std::promise<void>>();
    done.push_back(promise->get_future());
    pool.submit([&, promise] {
      {
        std::lock_guard lock(mu);
        seen.insert(std::this_thread::get_id());
      }
      promise->set_value();
    });
  }
  for (auto& f : done) f.get();
  EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
  EXPECT_LE(seen.size(), 3u);
}

TEST(WorkerPool, WithoutWorkersRunsTasksAtOnce) {
  WorkerPool pool(0);
  bool ran = false;
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, DestructionWaitsForTheRunningTask) {
  std::atomic<bool> finished{false};
  std::promise<void> started;
  {
    WorkerPool pool(1);
    pool.submit([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
    // Without this wait the pool could be destroyed before the task started, and the task would be
    // dropped.
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkerPool, EveryWorkerRunsTheExitHookOnItsOwnThread) {
  std::mutex mu;
  std::set<std::thread::id> exited;
  {
    WorkerPool pool(3, [&] {
      std::lock_guard lock(mu);
      exited.insert(std::this_thread::get_id());
    });
  }
  EXPECT_EQ(exited.size(), 3u);
  EXPECT_FALSE(exited.contains(std::this_thread::get_id()));
}

}  // namespace
}  // namespace orvanta
