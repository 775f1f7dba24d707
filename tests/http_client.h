#pragma once

#include <string>

#include "testing/private_network.h"

namespace orvanta::e2e {

using orvanta::testing::PrivateNetwork;
using orvanta::testing::enterPrivateNetwork;

/// A minimal HTTP/1.1 answer.
struct HttpReply {
  int status = 0;
  std::string headers;  // raw header lines, lower-cased names
  std::string body;
};

/// Opens a TCP connection to `host`:`port` from the local address `from` (any when empty),
/// whose reads give up after `readSeconds`; -1 when that fails. The caller closes it.
int connectTcp(const std::string& host, int port, const std::string& from = "", int readSeconds = 10);

/// Reads from `fd` until the peer closes it (or a read fails or times out) and returns the
/// answer; status 0 when what came is no HTTP answer.
HttpReply readHttpReply(int fd);

/// Sends `request` as it is to `host`:`port` from `from` (any when empty) and reads the whole
/// answer; status 0 when the connection failed.
HttpReply rawHttpExchange(const std::string& host, int port, const std::string& request, const std::string& from = "");

/// Sends one request with `Connection: close` to `host`:`port` and reads the whole answer;
/// status 0 when the connection failed.
HttpReply httpRequest(const std::string& host, int port, const std::string& method, const std::string& path,
                      const std::string& body = "", const std::string& from = "");

}  // namespace orvanta::e2e
