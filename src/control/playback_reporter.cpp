#include "control/playback_reporter.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/log.h"

namespace orvanta {

using std::chrono::steady_clock;

PlaybackReporter::PlaybackReporter(PlaybackReporterOptions options) : options_(std::move(options)) {}

PlaybackReporter::~PlaybackReporter() {
  {
    std::lock_guard lock(mu_);
    stop_ = Stop::Now;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PlaybackReporter::notifyPlaybackEnded(const std::string& socketPath, const std::string& fileId,
                                           std::chrono::system_clock::time_point playedAt) {
  // Without a socket or an id there is nothing to report.
  if (socketPath.empty() || fileId.empty()) return;
  auto report = makePlaybackReport(socketPath, fileId, playedAt);
  if (!report) {
    logLine(report.error().message);
    return;
  }
  enqueue(std::move(*report));
}

void PlaybackReporter::enqueue(PlaybackReport report) {
  std::string droppedId;
  bool logDrop = false;
  {
    std::lock_guard lock(mu_);
    if (stop_ != Stop::No) return;
    if (!queue_.empty() && queue_.size() >= options_.capacity) {
      // The head may be on its way out right now; then the oldest one behind it goes.
      auto oldest = queue_.begin();
      if (headInFlight_ && queue_.size() > 1) ++oldest;
      droppedId = std::move(oldest->report.fileId);
      queue_.erase(oldest);
      ++dropped_;
      logDrop = !std::exchange(dropLogged_, true);
    }
    queue_.push_back(Entry{nextSequence_++, std::move(report)});
  }
  wake_.notify_one();
  if (logDrop) logf("playback: Warteschlange voll – ältester Bericht verworfen (fileId={})", droppedId);
  if (worker_.joinable()) return;
  // Without a worker the reports wait in the queue; the next report tries again.
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    logf("playback notify: start thread: {}", error.what());
  }
}

void PlaybackReporter::startLastPassLocked() {
  if (stop_ != Stop::No) return;
  stop_ = Stop::LastPass;
  lastPassDeadline_ = steady_clock::now() + options_.shutdownBudget;
  wake_.notify_all();
}

void PlaybackReporter::startLastPass() {
  std::lock_guard lock(mu_);
  startLastPassLocked();
}

void PlaybackReporter::finish() {
  std::unique_lock lock(mu_);
  if (!worker_.joinable()) return;
  startLastPassLocked();
  // The budget counts from the start of the last pass, a delivery under way included: one that
  // outlasts it is cut off by the end of the process.
  finished_.wait_until(lock, lastPassDeadline_, [this] { return workerEnded_; });
  logf("playback: Berichte bei Ende – {} erstellt, {} zugestellt, {} verworfen, {} nicht zugestellt", nextSequence_,
       delivered_, dropped_, queue_.size());
}

void PlaybackReporter::run() {
  std::unique_lock lock(mu_);
  auto backoff = options_.firstBackoff;
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || stop_ != Stop::No; });
    if (stop_ != Stop::No) break;
    if (deliverHead(lock, steady_clock::now() + options_.attemptTimeout)) {
      backoff = options_.firstBackoff;
      continue;
    }
    wake_.wait_for(lock, backoff, [this] { return stop_ != Stop::No; });
    backoff = std::min(backoff * 2, options_.maxBackoff);
  }
  if (stop_ == Stop::LastPass) lastPass(lock);
  workerEnded_ = true;
  finished_.notify_all();
}

void PlaybackReporter::lastPass(std::unique_lock<std::mutex>& lock) {
  const auto deadline = lastPassDeadline_;
  while (!queue_.empty() && stop_ == Stop::LastPass && steady_clock::now() < deadline) {
    if (!deliverHead(lock, std::min(deadline, steady_clock::now() + options_.attemptTimeout))) return;
  }
}

bool PlaybackReporter::deliverHead(std::unique_lock<std::mutex>& lock, steady_clock::time_point deadline) {
  // A copy: while the lock is released, a full queue with a single place may drop the head.
  const Entry head = queue_.front();
  headInFlight_ = true;
  lock.unlock();
  Status delivered = options_.deliver(head.report, deadline);
  if (delivered) {
    lastFailure_.clear();
  } else if (delivered.error().message != lastFailure_) {
    // A failure is logged when it starts and when it changes, not at every try.
    lastFailure_ = delivered.error().message;
    logLine(lastFailure_);
  }
  lock.lock();
  headInFlight_ = false;
  if (!delivered) return false;
  if (!queue_.empty() && queue_.front().sequence == head.sequence) queue_.pop_front();
  ++delivered_;
  dropLogged_ = false;
  return true;
}

}  // namespace orvanta
