/*
 * Runs each end on a detached thread and lists its start time until it returns, so the oldest can
 * be timed.
 */
#include "embed/mpv_terminations.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace orvanta {

MpvTerminations::MpvTerminations(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

void MpvTerminations::run(std::function<void()> end) {
  std::list<Clock::time_point>::iterator entry;
  {
    std::lock_guard lock(running_->mu);
    // A list's iterator stays valid while other ends come and go, so each thread can erase its own
    // entry.
    entry = running_->started.insert(running_->started.end(), now_());
  }
  // The thread shares ownership of the list and mutex, which thus outlive this object if need be.
  std::thread([running = running_, entry, end = std::move(end)] {
    end();
    std::lock_guard lock(running->mu);
    running->started.erase(entry);
  }).detach();
}

std::optional<MpvTerminations::Clock::duration> MpvTerminations::oldestRunning() const {
  std::lock_guard lock(running_->mu);
  if (running_->started.empty()) return std::nullopt;
  return now_() - *std::ranges::min_element(running_->started);
}

}  // namespace orvanta
