/*
 * Opens a listening IPv4 socket and reports which port a socket is bound to. Used together they
 * serve port 0: the kernel picks the port in `listenTcp`, and `localTcpPort` then finds out which.
 * The socket is owned from its creation, so a failed later step closes it on return.
 */
#include "base/tcp_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace orvanta {

Result<UniqueFd> listenTcp(int port) {
  const std::string address = fmt::format("listen tcp 0.0.0.0:{}", port);
  if (port < 0 || port > 65535) return fail(address + ": invalid port");
  // Each step names itself in the error, after the address.
  const auto stepError = [&](std::string_view step) {
    // errno is read here, so this must run directly after the failed call, before anything else
    // can change it.
    return fail(errnoError(step, "", errno).wrap(address));
  };

  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return stepError("socket");
  int on = 1;
  // This has to come before bind, which is where the option takes effect.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return stepError("setsockopt");
  }
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  // The range check above makes the narrowing lossless; without it 65536 would become 0 and mean
  // "any free port".
  any.sin_port = htons(static_cast<in_port_t>(port));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return stepError("bind");
  }
  if (::listen(socket.get(), SOMAXCONN) != 0) return stepError("listen");
  return socket;
}

Result<int> localTcpPort(int fd) {
  // Large enough for either family, as the port is read from IPv4 and IPv6 sockets alike.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail(errnoError("getsockname", "", errno));
  }
  if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
  return fail(errnoError("getsockname", "", EAFNOSUPPORT));
}

}  // namespace orvanta
