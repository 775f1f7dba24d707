#include "webrtc/sdp_endpoint.h"

#include "webrtc/sdp_documents.h"

namespace orvanta {

HttpResponse handleSdpRequest(PeerConnection& peer, std::string_view method, std::string_view body) {
  if (method == "GET") {
    auto offer = peer.localDescription();
    if (!offer) return plainTextError(500, offer.error().message);
    return jsonResponse(200, encodeOfferDocument(*offer));
  }
  if (method == "POST") {
    auto answer = decodeAnswerDocument(body);
    if (!answer) return plainTextError(400, answer.error().message);
    if (auto applied = peer.setRemoteDescription({"answer", std::move(answer->sdp)}); !applied) {
      return plainTextError(400, applied.error().message);
    }
    return jsonResponse(200, "");
  }
  return plainTextError(405, "method not allowed");
}

}  // namespace orvanta
