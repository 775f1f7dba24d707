#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/error.h"
#include "playlist/playlist_reload.h"

namespace orvanta {

/// A playlist reload being prepared on a thread of its own, so the render thread keeps drawing.
/// Used from the main thread only; the preparing thread touches nothing but its own job.
class ReloadPreparation {
 public:
  /// Reads and decodes the new list; stops early when its token asks.
  using Build = std::function<Result<ReloadedMedia>(std::stop_token stop)>;

  ReloadPreparation() = default;
  /// Asks a running preparation to stop and waits for every thread it started.
  ~ReloadPreparation();

  ReloadPreparation(const ReloadPreparation&) = delete;
  ReloadPreparation& operator=(const ReloadPreparation&) = delete;

  /// Starts preparing with `build`; a preparation still running is superseded and its result
  /// dropped. When no thread can be started, builds at once on the caller's thread.
  void start(Build build);
  /// Drops a preparation that is running or done.
  void cancel();
  /// Whether a preparation is running or its result waits to be taken.
  [[nodiscard]] bool busy() const { return job_ != nullptr; }
  /// The result, once the preparation is done; nothing while it runs or when none was started.
  [[nodiscard]] std::optional<Result<ReloadedMedia>> take();

 private:
  // One preparation. `result` is written once by its thread and read by the main thread after
  // `done` is seen set.
  struct Job {
    std::atomic<bool> done{false};
    std::optional<Result<ReloadedMedia>> result;
    std::jthread thread;
  };

  void retire();

  std::unique_ptr<Job> job_;
  // Superseded preparations, asked to stop; joined once they are done, or at destruction.
  std::vector<std::unique_ptr<Job>> retired_;
};

}  // namespace orvanta
