#pragma once

#include <functional>
#include <string_view>

#include "webrtc/http_response.h"

namespace orvanta {

/// One whole HTTP request as the signalling server hands it on; the views live as long as the
/// call that receives them.
struct HttpRequest {
  std::string_view method;
  /// The request target without its query.
  std::string_view path;
  std::string_view body;
  /// The client's IPv4 address in dotted form ("10.231.0.2").
  std::string_view peerAddress;
};

/// Answers one request; runs on the server's polling thread, so it must not wait long.
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace orvanta
