#pragma once

#include <string_view>

#include "webrtc/http_request.h"
#include "webrtc/http_response.h"

namespace orvanta {

/// Whether `path` is one of the paths that answer with the viewer page: "/" and "/view".
[[nodiscard]] bool isViewerPagePath(std::string_view path);

/// Answers a request for the viewer page, the one self-contained page a person opens to watch
/// the panel: GET and HEAD get the page (text/html; charset=utf-8, Cache-Control: no-store, and
/// a Content-Security-Policy that allows only the page's own inline script and style, by their
/// SHA-256 hashes, and connections to its own origin); every other method gets 405.
[[nodiscard]] HttpResponse handleViewerPageRequest(const HttpRequest& request);

/// The Content-Security-Policy the page is served with.
[[nodiscard]] const std::string& viewerPagePolicy();

}  // namespace orvanta
