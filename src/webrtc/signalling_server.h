#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "base/unique_fd.h"
#include "webrtc/connection_budget.h"
#include "webrtc/http_request.h"

struct MHD_Daemon;

namespace orvanta {

/// The TCP port of the screen stream's signalling and viewer page.
inline constexpr int kSignallingPort = 8080;

/// Where the signalling server listens and what it allows its clients.
struct SignallingServerOptions {
  /// Port 0 takes any free port.
  int port = kSignallingPort;
  /// The largest request body; a larger one is answered with 413.
  std::size_t maxBodyBytes = 64 * 1024;
  ConnectionLimits limits;
};

/// Serves HTTP on every IPv4 address and hands each whole request to a handler. Connections
/// are taken by a thread of the server's own and served by libmicrohttpd's one epoll thread,
/// within `ConnectionLimits`: a connection beyond them is answered with 503 at once and closed,
/// and one whose request has not come within the timeout is ended.
class SignallingServer {
 public:
  /// Makes a server that answers with `handler`; nothing listens yet.
  explicit SignallingServer(RequestHandler handler, SignallingServerOptions options = {});
  /// Closes the server.
  ~SignallingServer();
  SignallingServer(const SignallingServer&) = delete;
  SignallingServer& operator=(const SignallingServer&) = delete;

  /// Listens and starts answering requests, then returns at once; does nothing when the server is
  /// already serving or closed. Fails with the error of `listenTcp`, or when the HTTP daemon or
  /// the accepting thread does not start (the port is then free again).
  [[nodiscard]] Status start();

  /// Stops serving: closes the listening socket and every connection and waits for the requests
  /// under way, so no request runs once this returns. Later starts do nothing. May be called
  /// from any thread but the handler's, and more than once.
  void close();

  /// The TCP port listened on once `start` has succeeded, else 0.
  [[nodiscard]] int port() const;

 private:
  // libmicrohttpd's callbacks, which reach into the server.
  struct Callbacks;

  // Takes connections until close: admits them to the daemon or refuses them, and ends those
  // whose time is up.
  void acceptConnections(int listener, MHD_Daemon* daemon);
  // Takes every connection waiting on `listener`; fails with the error of accept.
  Status acceptWaiting(int listener, MHD_Daemon* daemon);
  // Ends the connections whose time is up at `now`.
  void endExpired(ConnectionBudget::Clock::time_point now);
  // Waits `pause` unless close comes first; false once closing.
  bool pauseUnlessClosing(std::chrono::milliseconds pause);
  bool stopping() const;

  const RequestHandler handler_;
  const SignallingServerOptions options_;

  mutable std::mutex mutex_;          // guards the members below up to budgetMutex_
  std::condition_variable stopped_;   // signalled when closed_ becomes true
  MHD_Daemon* daemon_ = nullptr;      // the running daemon, owned; null before start and after close
  UniqueFd listener_;                 // the listening socket while serving
  std::thread acceptor_;              // runs acceptConnections while serving
  int port_ = 0;                      // the port listened on, 0 before start
  bool closing_ = false;              // close has been called
  bool closed_ = false;               // close has stopped the daemon

  // The connections held. Taken by the accepting thread and by the daemon's callbacks, never
  // while calling into the daemon. The daemon reports a connection's end before it closes the
  // descriptor, so a descriptor in the budget is the connection's while this is held.
  std::mutex budgetMutex_;
  ConnectionBudget budget_;

  mutable std::mutex stopMutex_;      // guards stopping_
  std::condition_variable stopWake_;  // wakes the accepting thread's pauses on close
  bool stopping_ = false;
};

}  // namespace orvanta
