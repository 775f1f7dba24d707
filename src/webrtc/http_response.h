#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

/// One header line of an HTTP response: its name and value.
struct HttpHeader {
  std::string name;
  std::string value;

  /// Headers compare by name and value, byte for byte.
  bool operator==(const HttpHeader&) const = default;
};

/// The answer to one HTTP request: status code, the headers we set (in order) and the body. The
/// HTTP library adds its own framing headers (Date, Content-Length, Connection).
struct HttpResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
};

/// A JSON answer: Content-Type "application/json" and `body` as it is.
[[nodiscard]] HttpResponse jsonResponse(int status, std::string body);

/// A failure answer in plain text: `message` followed by a line feed, with Content-Type
/// "text/plain; charset=utf-8" and "X-Content-Type-Options: nosniff".
[[nodiscard]] HttpResponse plainTextError(int status, std::string_view message);

}  // namespace orvanta
