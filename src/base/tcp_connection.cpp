/*
 * Helpers around the life of an IPv4 TCP connection: waiting for a listener to become readable,
 * taking the connection with its peer's address, identifying that peer again later, and shutting
 * the stream down. They keep no state of their own. Failures travel as errors built from errno,
 * while an idle listener or a timeout is an ordinary result.
 */
#include "base/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace orvanta {

Status setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // The current flags are read first and kept, since F_SETFL replaces the whole set.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(errnoError("fcntl", "", errno));
  return {};
}

Result<std::optional<AcceptedTcp>> acceptTcpConnection(int listenerFd) {
  for (;;) {
    AcceptedTcp accepted;
    socklen_t length = sizeof accepted.peer;
    int fd = ::accept4(listenerFd, reinterpret_cast<sockaddr*>(&accepted.peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      // Ownership is taken before the address check, so the error return below closes the socket.
      accepted.fd.reset(fd);
      // The kernel reports the address's full length even when it had to cut it short, so an IPv6
      // peer shows up here as longer than a sockaddr_in.
      if (length != sizeof accepted.peer || accepted.peer.sin_family != AF_INET) {
        return fail(errnoError("accept", "", EAFNOSUPPORT));
      }
      return accepted;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return std::nullopt;
    return fail(errnoError("accept", "", errno));
  }
}

Result<sockaddr_in> tcpPeer(int fd) {
  // Room for any address family, so the family can be checked before the cast to IPv4.
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return fail(errnoError("getpeername", "", errno));
  }
  if (peer.ss_family != AF_INET) return fail(errnoError("getpeername", "", EAFNOSUPPORT));
  return reinterpret_cast<const sockaddr_in&>(peer);
}

bool sameTcpPeer(const sockaddr_in& a, const sockaddr_in& b) {
  // Fields are compared one by one so that the structure's padding plays no part.
  return a.sin_family == b.sin_family && a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string ipv4Text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return "";
  return text;
}

Status shutdownSocket(int fd) {
  if (::shutdown(fd, SHUT_RDWR) != 0) return fail(errnoError("shutdown", "", errno));
  return {};
}

Result<bool> waitReadable(int fd, std::chrono::milliseconds timeout) {
  pollfd watched{.fd = fd, .events = POLLIN, .revents = 0};
  // poll takes a negative timeout as "wait forever", so -5 ms becomes 0, and a count above INT_MAX
  // is capped before the cast to int.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
  int ready = ::poll(&watched, 1, static_cast<int>(wait));
  if (ready < 0) {
    if (errno == EINTR) return false;
    return fail(errnoError("poll", "", errno));
  }
  // A hang-up or socket error also makes poll return 1, so the caller's next read is what tells
  // them apart.
  return ready > 0;
}

}  // namespace orvanta
