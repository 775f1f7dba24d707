#pragma once

#include "base/error.h"
#include "base/unique_fd.h"

namespace orvanta {

/// Creates an IPv4 TCP socket (close-on-exec) bound to `port` on every local address (0.0.0.0)
/// and listening with backlog SOMAXCONN; port 0 takes any free port. SO_REUSEADDR is set so a
/// port left in TIME_WAIT can be taken again, but never SO_REUSEPORT, so a port that another
/// socket listens on fails. The error reads "listen tcp 0.0.0.0:PORT: STEP: reason", e.g.
/// "listen tcp 0.0.0.0:8080: bind: address already in use".
[[nodiscard]] Result<UniqueFd> listenTcp(int port);

/// The local port that the TCP socket `fd` is bound to. The error reads "getsockname: reason".
[[nodiscard]] Result<int> localTcpPort(int fd);

}  // namespace orvanta
