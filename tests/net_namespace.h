#pragma once

#include <string>

namespace orvanta::e2e {

/// Addresses of the veth pair in a test's private network.
struct PrivateNetwork {
  /// Address of the first end; the player's signalling URL uses it.
  std::string hostAddress = "10.231.0.1";
  /// Address of the second end.
  std::string peerAddress = "10.231.0.2";
};

/// Moves the calling process (and every child it starts later) into a fresh network namespace
/// with loopback up and a veth pair carrying two private addresses, so that WebRTC stacks, which
/// ignore loopback, find a real interface and port 8080 is the test's own. Returns an empty
/// string on success, else what failed.
std::string enterPrivateNetwork(const PrivateNetwork& network = {});

/// A minimal HTTP/1.1 answer.
struct HttpReply {
  int status = 0;
  std::string headers;  // raw header lines, lower-cased names
  std::string body;
};

/// Sends one request with `Connection: close` to `host`:`port` and reads the whole answer;
/// status 0 when the connection failed.
HttpReply httpRequest(const std::string& host, int port, const std::string& method, const std::string& path,
                      const std::string& body = "");

}  // namespace orvanta::e2e
