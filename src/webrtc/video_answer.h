#pragma once

#include <string_view>

#include "base/error.h"

namespace orvanta {

/// Checks that an answer takes the offered video: its first media section is video on a
/// non-zero port, receives (recvonly, sendrecv or no direction given) and lists a VP8/90000
/// format, and its DTLS role (a=setup), when it names one, is active or passive. webrtcbin
/// accepts answers without these, and a connection that took one can never stream nor take a
/// better answer.
[[nodiscard]] Status checkVideoAnswer(std::string_view sdp);

}  // namespace orvanta
