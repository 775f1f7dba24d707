#include "base/unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace orvanta {
namespace {

// A socket address for a file-system path, with its length.
struct UnixAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// Builds the address of `path`; false when the path is empty, holds a NUL byte or does not fit
// sun_path with its terminating NUL (it is never truncated).
bool makeUnixAddress(const std::string& path, UnixAddress& out) {
  if (path.empty() || path.size() >= sizeof out.address.sun_path ||
      path.find('\0') != std::string::npos) {
    return false;
  }
  out.address.sun_family = AF_UNIX;
  std::memcpy(out.address.sun_path, path.data(), path.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Creates an unbound close-on-exec stream socket; `op` and `path` name it in the error.
Result<UniqueFd> newStreamSocket(std::string_view op, const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errnoError(op, path, errno));
  return UniqueFd(fd);
}

}  // namespace

Result<UniqueFd> listenUnixStream(const std::string& path) {
  constexpr std::string_view kOp = "listen unix";
  UnixAddress address;
  if (!makeUnixAddress(path, address)) return fail(errnoError(kOp, path, EINVAL));
  auto socket = newStreamSocket(kOp, path);
  if (!socket) return socket;
  if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
    return fail(errnoError(kOp, path, errno));
  }
  if (::listen(socket->get(), SOMAXCONN) != 0) return fail(errnoError(kOp, path, errno));
  return socket;
}

Result<UniqueFd> acceptConnection(int listenerFd) {
  for (;;) {
    int fd = ::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR && errno != ECONNABORTED) return fail(errnoError("accept", "", errno));
  }
}

Result<UniqueFd> connectUnixStream(const std::string& path, const UnixConnectOptions& options) {
  constexpr std::string_view kOp = "dial unix";
  UnixAddress address;
  if (!makeUnixAddress(path, address)) return fail(errnoError(kOp, path, EINVAL));
  // Refusing links, the socket file is first taken hold of itself (O_PATH) and then connected
  // through the descriptor's name in /proc, so nothing can swap a link in between.
  UniqueFd held;
  if (options.links == Links::Refuse) {
    held.reset(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid()) return fail(errnoError(kOp, path, errno));
    struct stat status {};
    if (::fstat(held.get(), &status) != 0) return fail(errnoError(kOp, path, errno));
    if (S_ISLNK(status.st_mode)) return fail(errnoError(kOp, path, ELOOP));
    if (!S_ISSOCK(status.st_mode)) return fail(errnoError(kOp, path, ECONNREFUSED));
    address = {};
    if (!makeUnixAddress(fmt::format("/proc/self/fd/{}", held.get()), address)) {
      return fail(errnoError(kOp, path, EINVAL));
    }
  }
  auto socket = newStreamSocket(kOp, path);
  if (!socket) return socket;
  if (options.timeout.count() > 0) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(options.timeout).count();
    const timeval limit{.tv_sec = static_cast<time_t>(micros / 1000000),
                        .tv_usec = static_cast<suseconds_t>(micros % 1000000)};
    // A Unix-domain connect waits for room in the listener's backlog as long as a send may wait.
    if (::setsockopt(socket->get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
      return fail(errnoError(kOp, path, errno));
    }
  }
  // An interrupted connect of a Unix socket leaves it unconnected, so it can simply be retried.
  while (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address.address),
                   address.length) != 0) {
    if (errno != EINTR) return fail(errnoError(kOp, path, errno));
  }
  return socket;
}

Status sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("write", "", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> readSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errnoError("read", "", errno));
  }
}

}  // namespace orvanta
