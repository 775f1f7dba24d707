#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "webrtc/peer_connection.h"

namespace orvanta {

/// Writes the document that hands the local offer to a browser: {"sdp":…,"type":…} with the
/// description's own SDP and type, in that order, without blanks, strings quoted HTML-safe
/// (`quoteJsonHtmlSafe`), followed by a line feed.
[[nodiscard]] std::string encodeOfferDocument(const SessionDescription& description);

/// Reads the browser's answer from the first JSON value of `body`; whatever follows that value
/// is ignored. The value must be an object (or null, which reads as empty); its string members
/// "type" and "sdp" are found without regard to letter case, and of several keys naming the
/// same member the later one wins, as in the playlist; null leaves a member as it is and other
/// keys are ignored. A body that does not start with a JSON value fails with the JSON
/// decoder's message; a value of the wrong type fails with a text naming it.
[[nodiscard]] Result<SessionDescription> decodeAnswerDocument(std::string_view body);

}  // namespace orvanta
