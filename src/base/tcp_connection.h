#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/unique_fd.h"

namespace orvanta {

/// A TCP connection taken from a listener: its socket and the peer's IPv4 address and port.
struct AcceptedTcp {
  UniqueFd fd;
  sockaddr_in peer{};
};

/// Puts `fd` into non-blocking mode. The error reads "fcntl: reason".
[[nodiscard]] Status setNonBlocking(int fd);

/// Takes one waiting connection from a non-blocking listener; the socket is non-blocking and
/// close-on-exec. Nothing waiting (or a connection aborted before it was taken) is nullopt.
/// The error reads "accept: reason" and carries the errno value.
[[nodiscard]] Result<std::optional<AcceptedTcp>> acceptTcpConnection(int listenerFd);

/// The address and port of the IPv4 peer of the connected socket `fd`. The error reads
/// "getpeername: reason".
[[nodiscard]] Result<sockaddr_in> tcpPeer(int fd);

/// Whether two IPv4 socket addresses name the same address and port.
[[nodiscard]] bool sameTcpPeer(const sockaddr_in& a, const sockaddr_in& b);

/// The dotted text of an IPv4 socket address's address ("10.231.0.2"), without the port.
[[nodiscard]] std::string ipv4Text(const sockaddr_in& address);

/// Ends both directions of the connected socket `fd`; whoever waits on it sees the end of the
/// stream. The descriptor stays open. The error reads "shutdown: reason".
[[nodiscard]] Status shutdownSocket(int fd);

/// Waits until `fd` can be read (or has hung up) or `timeout` has passed; true when it can be
/// read. An interrupted wait counts as a timeout. The error reads "poll: reason".
[[nodiscard]] Result<bool> waitReadable(int fd, std::chrono::milliseconds timeout);

}  // namespace orvanta
