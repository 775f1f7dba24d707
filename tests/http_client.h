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

/// Sends one request with `Connection: close` to `host`:`port` and reads the whole answer;
/// status 0 when the connection failed.
HttpReply httpRequest(const std::string& host, int port, const std::string& method, const std::string& path,
                      const std::string& body = "");

}  // namespace orvanta::e2e
