#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"
#include "base/unique_fd.h"

namespace orvanta {

/// Creates a Unix-domain stream socket bound to `path` and listening with backlog SOMAXCONN
/// (close-on-exec). The error reads "listen unix PATH: reason"; a path that does not fit a
/// socket address fails with "invalid argument" and nothing is created.
[[nodiscard]] Result<UniqueFd> listenUnixStream(const std::string& path);

/// Accepts one connection on a listening socket (close-on-exec), retrying on EINTR and on
/// connections aborted before they were taken. The error reads "accept: reason".
[[nodiscard]] Result<UniqueFd> acceptConnection(int listenerFd);

/// How `connectUnixStream` reaches its peer.
struct UnixConnectOptions {
  /// Whether a symbolic link at the socket's path is followed; refused, it fails with "too many
  /// levels of symbolic links", so a link planted in a shared directory never leads elsewhere.
  Links links = Links::Follow;
  /// When set, the connect gives up at this time when the listener's backlog stays full, with
  /// "connection timed out". The socket keeps a send timeout that ends there.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// Connects a Unix-domain stream socket (close-on-exec) to the socket at `path`. The error reads
/// "dial unix PATH: reason"; a path that does not fit a socket address fails with
/// "invalid argument".
[[nodiscard]] Result<UniqueFd> connectUnixStream(const std::string& path, const UnixConnectOptions& options = {});

/// The process id of the peer of a connected Unix-domain socket (SO_PEERCRED): for a connection
/// made with `connectUnixStream`, the process that listens. The error reads "getsockopt: reason".
[[nodiscard]] Result<pid_t> peerProcessId(int fd);

/// Writes all of `data` with send(MSG_NOSIGNAL), so a closed peer never raises SIGPIPE, retrying
/// on EINTR and short writes. The error reads "write: reason".
[[nodiscard]] Status sendAll(int fd, std::string_view data);

/// Like `sendAll`, but gives up at `deadline` when the peer does not read, with
/// "write: connection timed out". Sets the socket's send timeout.
[[nodiscard]] Status sendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

/// Reads up to `size` bytes into `buffer`, retrying on EINTR; 0 means end of stream. The error
/// reads "read: reason".
[[nodiscard]] Result<size_t> readSome(int fd, char* buffer, size_t size);

/// Like `readSome`, but gives up at `deadline` when nothing arrives, with
/// "read: connection timed out". Sets the socket's receive timeout.
[[nodiscard]] Result<size_t> readSome(int fd, char* buffer, size_t size,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace orvanta
