/*
 * Both helpers return a self-contained response: the JSON body is moved in, while the error text
 * is copied, so its view need not outlive the call.
 */
#include "webrtc/http_response.h"

#include <utility>

namespace orvanta {

HttpResponse jsonResponse(int status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

HttpResponse plainTextError(int status, std::string_view message) {
  std::string body(message);
  body += '\n';
  return {status,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::move(body)};
}

}  // namespace orvanta
