#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanta {

/// Runs the ends of libmpv instances (`mpv_terminate_destroy`, which waits for the instance's
/// decoder threads) each on a thread of its own, so the main thread never waits for one, and
/// keeps track of those still running: an end that never returns is the loop's to notice, by
/// `oldestRunning`, and to answer by no longer feeding the watchdog.
class MpvTerminations {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MpvTerminations(std::function<Clock::time_point()> now = [] { return Clock::now(); });

  /// Runs `end` on a thread of its own, which outlives this object if it must.
  void run(std::function<void()> end);

  /// How long the oldest end still running has run; nullopt when none runs.
  [[nodiscard]] std::optional<Clock::duration> oldestRunning() const;

 private:
  struct Running {
    std::mutex mu;
    std::list<Clock::time_point> started;  // guarded by `mu`; one entry per end still running
  };

  std::function<Clock::time_point()> now_;
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace orvanta
