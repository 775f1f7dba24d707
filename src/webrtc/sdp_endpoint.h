#pragma once

#include <string_view>

#include "webrtc/http_request.h"
#include "webrtc/http_response.h"
#include "webrtc/viewer_slot.h"

namespace orvanta {

/// The request path that the signalling endpoint answers, matched exactly.
inline constexpr std::string_view kSdpPath = "/sdp";

/// Answers one request to the signalling endpoint of `slot`. GET returns the offer document of
/// the current offer, or 503 while there is none. POST reads an answer document from the body
/// and offers its SDP to the slot as the answer, whatever type the document names: 200 with an
/// empty JSON body once it is applied; 400 for an unreadable document, an answer the connection
/// refuses or one that comes once a verified viewer streams; 409 while another answer is
/// pending; 429 while the client's address waits after a dropped answer; 503 while there is no
/// offer. Every other method (compared byte for byte) is a 405. Failures are plain text.
[[nodiscard]] HttpResponse handleSdpRequest(ViewerSlot& slot, const HttpRequest& request);

/// Answers a request to the signalling server: `kSdpPath` with `handleSdpRequest`, "/" and
/// "/view" with the viewer page, every other path with a plain-text 404.
[[nodiscard]] HttpResponse handleSignallingRequest(ViewerSlot& slot, const HttpRequest& request);

}  // namespace orvanta
