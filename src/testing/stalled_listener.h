#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace orvanta::testing {

/// A Unix-domain socket at a path that listens but never accepts, with its backlog (of one)
/// already taken by a connection of its own: a further connect waits for room that never comes.
class StalledListener {
 public:
  /// Binds and fills the listener at `path`; `ok()` tells whether that worked.
  explicit StalledListener(const std::string& path) {
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    if (path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = listener_ >= 0 && filler_ >= 0 && ::bind(listener_, raw, sizeof address) == 0 &&
          ::listen(listener_, 0) == 0 && ::connect(filler_, raw, sizeof address) == 0;
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  ~StalledListener() {
    for (int fd : {filler_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  /// Whether the listener is in place with its backlog full.
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  bool ok_ = false;
};

}  // namespace orvanta::testing
