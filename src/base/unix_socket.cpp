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
#include <optional>

#include <fmt/format.h>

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


using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Sets the send (SO_SNDTIMEO) or receive (SO_RCVTIMEO) timeout of `fd` to the time left until
// `deadline`; 0, or the errno value (ETIMEDOUT once the deadline has passed, since a zero timeout
// would mean none at all). A blocking connect of a Unix socket waits the send timeout for room in
// the listener's backlog, a send for room in the peer's buffer and a read for data; each then
// fails with EAGAIN.
int setTimeoutUntil(int fd, int option, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = ceil<microseconds>(deadline - steady_clock::now());
  if (left <= microseconds::zero()) return ETIMEDOUT;
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(duration_cast<seconds>(left).count());
  timeout.tv_usec = static_cast<suseconds_t>((left % seconds(1)).count());
  if (::setsockopt(fd, SOL_SOCKET, option, &timeout, sizeof timeout) != 0) return errno;
  return 0;
}

// The errno value a failed call under a deadline reports: running out of time reads as a
// timeout, not as "try again".
int deadlineErrno(int errnoValue, const Deadline& deadline) {
  return deadline && (errnoValue == EAGAIN || errnoValue == EWOULDBLOCK) ? ETIMEDOUT : errnoValue;
}

Result<UniqueFd> dialUnix(const std::string& path, const UnixConnectOptions& options) {
  constexpr std::string_view kOp = "dial unix";
  const Deadline& deadline = options.deadline;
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
  // An interrupted connect of a Unix socket leaves it unconnected, so it can simply be retried.
  for (;;) {
    if (deadline) {
      if (int error = setTimeoutUntil(socket->get(), SO_SNDTIMEO, *deadline); error != 0) {
        return fail(errnoError(kOp, path, error));
      }
    }
    if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
      return socket;
    }
    if (errno != EINTR) return fail(errnoError(kOp, path, deadlineErrno(errno, deadline)));
  }
}

Status sendUntil(int fd, std::string_view data, const Deadline& deadline) {
  while (!data.empty()) {
    if (deadline) {
      if (int error = setTimeoutUntil(fd, SO_SNDTIMEO, *deadline); error != 0) {
        return fail(errnoError("write", "", error));
      }
    }
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoError("write", "", deadlineErrno(errno, deadline)));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> readUntil(int fd, char* buffer, size_t size, const Deadline& deadline) {
  for (;;) {
    if (deadline) {
      if (int error = setTimeoutUntil(fd, SO_RCVTIMEO, *deadline); error != 0) {
        return fail(errnoError("read", "", error));
      }
    }
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(errnoError("read", "", deadlineErrno(errno, deadline)));
  }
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
  return dialUnix(path, options);
}

Result<pid_t> peerProcessId(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return fail(errnoError("getsockopt", "", errno));
  }
  return credentials.pid;
}

Status sendAll(int fd, std::string_view data) { return sendUntil(fd, data, std::nullopt); }

Status sendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  return sendUntil(fd, data, deadline);
}

Result<size_t> readSome(int fd, char* buffer, size_t size) { return readUntil(fd, buffer, size, std::nullopt); }

Result<size_t> readSome(int fd, char* buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
  return readUntil(fd, buffer, size, deadline);
}

}  // namespace orvanta
