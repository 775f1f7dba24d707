#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "webrtc/peer_connection.h"

struct MHD_Daemon;

namespace orvanta {

/// The TCP port that the signalling server listens on unless told otherwise.
inline constexpr int kDefaultSignallingPort = 8080;

/// Serves the signalling endpoint over HTTP on every IPv4 address: `handleSdpRequest` for the
/// path `kSdpPath` exactly (the query does not count), a plain-text 404 for every other path. Each
/// connection has a thread of its own and no time limit, so requests call the peer connection
/// from several threads at once.
class SignallingServer {
 public:
  /// Makes a server for `peer` (not null) on TCP `port`; nothing listens yet. Port 0 takes any
  /// free port.
  explicit SignallingServer(std::shared_ptr<PeerConnection> peer, int port = kDefaultSignallingPort);
  /// Closes the server; it must not be destroyed while `listenAndServe` runs on another thread.
  ~SignallingServer();
  SignallingServer(const SignallingServer&) = delete;
  SignallingServer& operator=(const SignallingServer&) = delete;

  /// Listens and starts answering requests, then returns at once; does nothing when the server is
  /// already serving or closed. Fails with the error of `listenTcp`, or when the HTTP daemon does
  /// not start (the port is then free again).
  [[nodiscard]] Status start();

  /// Starts serving unless `start` did already and blocks until `close` has stopped the server.
  /// Returns the error of `start`, else success: a stop by `close` is no error.
  [[nodiscard]] Status listenAndServe();

  /// Stops serving: closes the listening socket and every connection and waits for the requests
  /// under way, so no request runs once this returns. Later starts do nothing. May be called
  /// from any thread but a request's and more than once.
  void close();

  /// The TCP port listened on once `start` has succeeded, else 0.
  [[nodiscard]] int port() const;

 private:
  std::shared_ptr<PeerConnection> peer_;
  int requestedPort_;

  mutable std::mutex mutex_;          // guards the members below
  std::condition_variable stopped_;   // signalled when closed_ becomes true
  MHD_Daemon* daemon_ = nullptr;      // the running daemon, owned; null before start and after close
  int port_ = 0;                      // the port listened on, 0 before start
  bool closing_ = false;              // close has been called
  bool closed_ = false;               // close has stopped the daemon
};

}  // namespace orvanta
