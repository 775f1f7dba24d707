#pragma once

#include "webrtc/webrtc_stream.h"

namespace orvanta {

/// The real parts of a screen stream: GStreamer's webrtcbin and the signalling server on port
/// 8080 in front of the viewer slot. The player makes its one stream from them at start-up.
[[nodiscard]] WebRTCStreamOptions gstStreamOptions();

}  // namespace orvanta
