#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::e2e {

/// A stand-in for the playback agent: listens on a Unix socket and records every line sent.
class AgentListener {
 public:
  /// Listens at `path` (a host path).
  explicit AgentListener(std::string path);
  AgentListener(const AgentListener&) = delete;
  AgentListener& operator=(const AgentListener&) = delete;
  ~AgentListener();

  /// The lines received so far, in order of arrival.
  [[nodiscard]] std::vector<std::string> lines() const;
  /// The "fileId" values of the lines received so far.
  [[nodiscard]] std::vector<std::string> fileIds() const;
  /// Waits until at least `count` lines arrived; false after `seconds`.
  bool waitForLines(size_t count, int seconds) const;

 private:
  void serve();

  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> lines_;  // guarded by mu_
  std::thread thread_;
};

/// Connects to the command socket at `path` (a host path), writes `data` and closes.
bool sendToSocket(const std::string& path, const std::string& data);

/// Waits until a Unix socket accepts connections at `path`; false after `seconds`.
bool waitForSocket(const std::string& path, int seconds);

}  // namespace orvanta::e2e
