#include "webrtc/viewer_page.h"

#include <array>
#include <string>

#include <fmt/format.h>
#include <glib.h>

#include "webrtc/glib_ptr.h"

namespace orvanta {

// The page's text, made from viewer_page.html at build time.
extern const std::string_view kViewerPageHtml;

namespace {

// The text between the first `open` and the `close` after it; empty when there is none.
std::string_view elementText(std::string_view page, std::string_view open, std::string_view close) {
  const size_t start = page.find(open);
  if (start == std::string_view::npos) return {};
  const size_t end = page.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return page.substr(start + open.size(), end - start - open.size());
}

// The CSP source of an inline element's text: 'sha256-' and the base64 of its digest.
std::string hashSource(std::string_view text) {
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  GCharPtr encoded(g_base64_encode(digest.data(), length));
  return fmt::format("'sha256-{}'", encoded.get());
}

}  // namespace

bool isViewerPagePath(std::string_view path) { return path == "/" || path == "/view"; }

const std::string& viewerPagePolicy() {
  // The video gets a MediaStream through srcObject, which no fetch directive covers; media-src
  // is named anyway for browsers that check it.
  static const std::string policy = fmt::format(
      "default-src 'none'; script-src {}; style-src {}; connect-src 'self'; img-src data:; "
      "media-src 'self' blob: mediastream:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      hashSource(elementText(kViewerPageHtml, "<script>", "</script>")),
      hashSource(elementText(kViewerPageHtml, "<style>", "</style>")));
  return policy;
}

HttpResponse handleViewerPageRequest(const HttpRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = plainTextError(405, "method not allowed");
    refused.headers.push_back({"Allow", "GET, HEAD"});
    return refused;
  }
  // The HTTP library leaves the body out of the answer to a HEAD request.
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"},
           {"Cache-Control", "no-store"},
           {"Content-Security-Policy", viewerPagePolicy()},
           {"X-Content-Type-Options", "nosniff"},
           {"Referrer-Policy", "no-referrer"}},
          std::string(kViewerPageHtml)};
}

}  // namespace orvanta
