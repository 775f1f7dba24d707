#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "control/playback_report.h"

namespace orvanta {

/// Limits and timeouts of the report worker; tests shorten them.
struct PlaybackReporterOptions {
  /// Reports held at most, the one being delivered included; beyond it the oldest is dropped
  /// (the oldest behind it while the head is being delivered).
  size_t capacity = 1000;
  /// Time for one delivery, connect and write together.
  std::chrono::milliseconds attemptTimeout{2000};
  /// Pause after the first failed delivery; it doubles after each further failure up to
  /// `maxBackoff` and starts again after a success.
  std::chrono::milliseconds firstBackoff{100};
  std::chrono::milliseconds maxBackoff{5000};
  /// Time `finish` gives the last pass over the queue.
  std::chrono::milliseconds shutdownBudget{1000};
  /// Delivers one report by the deadline; the error is the log line.
  std::function<Status(const PlaybackReport&, std::chrono::steady_clock::time_point deadline)> deliver =
      deliverPlaybackReport;
};

/// Delivers playback reports in the order the items ended, from one worker thread and a bounded
/// queue. A report that cannot be delivered stays at the head and is tried again after a pause,
/// so an agent that is down for a while gets every report once it is back. The owner (the main
/// thread) calls every method; only the worker runs alongside.
class PlaybackReporter {
 public:
  explicit PlaybackReporter(PlaybackReporterOptions options = {});
  PlaybackReporter(const PlaybackReporter&) = delete;
  PlaybackReporter& operator=(const PlaybackReporter&) = delete;
  /// Stops the worker after the delivery under way, without a last pass.
  ~PlaybackReporter();

  /// Queues the report of a finished item and returns at once; nothing when `socketPath` or
  /// `fileId` is empty.
  void notifyPlaybackEnded(const std::string& socketPath, const std::string& fileId,
                           std::chrono::system_clock::time_point playedAt);
  /// Queues a report behind the others; when the queue is full the oldest report not being
  /// delivered at this moment is dropped and logged (once until a report gets through again).
  /// Starts the worker with the first report.
  void enqueue(PlaybackReport report);
  /// At shutdown: the worker tries the queued reports once more, in order, from now until they
  /// are through, one fails, or `shutdownBudget` has passed; the owner may go on with its own
  /// teardown meanwhile. A second call changes nothing.
  void startLastPass();
  /// Starts the last pass unless it has started, and returns when it is over or its
  /// `shutdownBudget` has passed, whichever comes first: a delivery still under way then is left
  /// behind, for the process to end without it. Then logs how many reports the run made,
  /// delivered, dropped and left undelivered.
  void finish();

 private:
  // A queued report and its place in the order of arrival.
  struct Entry {
    uint64_t sequence = 0;
    PlaybackReport report;
  };
  enum class Stop { No, LastPass, Now };

  void run();
  void startLastPassLocked();
  void lastPass(std::unique_lock<std::mutex>& lock);
  // Delivers the head of the queue by `deadline` with the lock released; true when it got
  // through, and then it has left the queue.
  bool deliverHead(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline);

  const PlaybackReporterOptions options_;
  std::mutex mu_;
  std::condition_variable wake_;      // reports queued, or a stop asked for
  std::condition_variable finished_;  // the worker has ended
  std::deque<Entry> queue_;           // guarded by mu_
  uint64_t nextSequence_ = 0;         // guarded by mu_; also the number of reports queued
  uint64_t delivered_ = 0;            // guarded by mu_
  uint64_t dropped_ = 0;              // guarded by mu_
  bool dropLogged_ = false;           // guarded by mu_; a drop was logged since the last delivery
  bool headInFlight_ = false;         // guarded by mu_; the worker is delivering the head
  Stop stop_ = Stop::No;              // guarded by mu_
  std::chrono::steady_clock::time_point lastPassDeadline_;  // guarded by mu_
  bool workerEnded_ = false;          // guarded by mu_
  std::string lastFailure_;           // the worker's own: the failure logged since the last delivery
  std::thread worker_;                // started and joined by the owner
};

}  // namespace orvanta
