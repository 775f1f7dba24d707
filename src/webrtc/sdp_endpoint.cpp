/*
 * Routes a signalling request first by its exact path, then by its method, and turns what the
 * viewer slot or the document decoder reports into a status and a body. Nothing is kept here
 * between requests: whether there is an offer, and what becomes of an answer, is asked of the slot
 * each time. A POST body is decoded before the slot is called, so an unreadable document leaves
 * the slot untouched.
 */
#include "webrtc/sdp_endpoint.h"

#include <string>

#include "webrtc/sdp_documents.h"
#include "webrtc/viewer_page.h"

namespace orvanta {
namespace {

// The status that tells a viewer what became of its answer.
int answerStatus(AnswerVerdict verdict) {
  switch (verdict) {
    case AnswerVerdict::kTaken:
      return 200;
    case AnswerVerdict::kRefused:
    case AnswerVerdict::kStreaming:
      return 400;
    case AnswerVerdict::kPending:
      return 409;
    case AnswerVerdict::kAddressWaiting:
      return 429;
    case AnswerVerdict::kNoOffer:
      return 503;
  }
  // Reached only by a verdict that has no case above.
  return 500;
}

}  // namespace

HttpResponse handleSdpRequest(ViewerSlot& slot, const HttpRequest& request) {
  if (request.method == "GET") {
    auto offer = slot.offer();
    if (!offer) return plainTextError(503, offer.error().message);
    return jsonResponse(200, encodeOfferDocument(*offer));
  }
  if (request.method == "POST") {
    auto answer = decodeAnswerDocument(request.body);
    if (!answer) return plainTextError(400, answer.error().message);
    AnswerOutcome outcome = slot.takeAnswer(request.peerAddress, std::move(answer->sdp));
    if (outcome.verdict == AnswerVerdict::kTaken) return jsonResponse(200, "");
    return plainTextError(answerStatus(outcome.verdict), outcome.message);
  }
  return plainTextError(405, "method not allowed");
}

HttpResponse handleSignallingRequest(ViewerSlot& slot, const HttpRequest& request) {
  if (request.path == kSdpPath) return handleSdpRequest(slot, request);
  if (isViewerPagePath(request.path)) return handleViewerPageRequest(request);
  return plainTextError(404, "not found");
}

}  // namespace orvanta
