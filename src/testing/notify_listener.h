#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta::testing {

/// A datagram socket that stands in for the service manager's NOTIFY_SOCKET: it binds `path` and
/// collects the messages sent to it (READY=1, WATCHDOG=1, ...) on a thread of its own, as the
/// manager does, so a sender never finds the socket's short queue full.
class NotifyListener {
 public:
  explicit NotifyListener(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path_.size() >= sizeof address.sun_path) std::abort();
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    thread_ = std::thread([this] { collect(); });
  }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;
  ~NotifyListener() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  /// The socket's path, for NOTIFY_SOCKET.
  [[nodiscard]] const std::string& path() const { return path_; }

  /// Takes the messages not taken yet that arrive within `limit`, each a line of its datagram;
  /// stops early once one equals `until` (when given).
  std::vector<std::string> receive(std::chrono::milliseconds limit, const std::string& until = "") {
    std::unique_lock lock(mu_);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> taken;
    for (;;) {
      while (next_ < messages_.size()) {
        taken.push_back(messages_[next_++]);
        if (!until.empty() && taken.back() == until) return taken;
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && next_ == messages_.size()) return taken;
    }
  }

 private:
  void collect() {
    while (!stopping_) {
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) continue;
      std::string datagram(buffer, static_cast<size_t>(n));
      std::lock_guard lock(mu_);
      for (size_t start = 0; start < datagram.size();) {
        size_t end = datagram.find('\n', start);
        if (end == std::string::npos) end = datagram.size();
        messages_.push_back(datagram.substr(start, end - start));
        start = end + 1;
      }
      arrived_.notify_all();
    }
  }

  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> messages_;  // guarded by mu_
  size_t next_ = 0;                    // guarded by mu_: the first message not taken
  std::thread thread_;
};

}  // namespace orvanta::testing
