#pragma once

#include <string_view>

#include "webrtc/http_response.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// The request path that the signalling endpoint answers, matched exactly.
inline constexpr std::string_view kSdpPath = "/sdp";

/// Answers one request to the signalling endpoint. GET returns the offer document of the peer's
/// local description (500 when there is none). POST reads an answer document from `body` and
/// applies its SDP as the remote answer, whatever type the document names; an unreadable document
/// or a description the peer rejects is a 400 with the error's text, success a 200 with an empty
/// JSON body. Every other method (compared byte for byte) is a 405. Failures are plain text.
[[nodiscard]] HttpResponse handleSdpRequest(PeerConnection& peer, std::string_view method,
                                            std::string_view body);

}  // namespace orvanta
