#pragma once

#include <cstdint>

#include <gst/rtp/gstrtphdrext.h>

#include "webrtc/glib_ptr.h"

namespace orvanta {

/// The RTP header extension that tells a WebRTC receiver how long it may hold a frame before it
/// shows it. A browser that reads minimum 0 and maximum 0 shows each frame as soon as it is
/// decoded, instead of smoothing the frames onto its own schedule: a still screen sends a frame a
/// second, and smoothing would show a change that follows such a pause up to a second late.
inline constexpr const char* kPlayoutDelayUri = "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

/// The extension's identifier in the offer (`a=extmap:1 …`) and in every packet sent.
inline constexpr unsigned kPlayoutDelayExtensionId = 1;

/// The extension's payload for a minimum and maximum in milliseconds, each as a 12-bit count of
/// 10 ms rounded down and capped at 40.95 s: the minimum's 12 bits, then the maximum's.
struct PlayoutDelayBytes {
  std::uint8_t bytes[3];
};
[[nodiscard]] PlayoutDelayBytes encodePlayoutDelay(unsigned minimumMs, unsigned maximumMs);

/// A header extension element that writes a playout delay of 0 to 0 ms into every packet, with
/// the identifier `kPlayoutDelayExtensionId`, for a payloader's "add-extension".
[[nodiscard]] GstObjectPtr<GstRTPHeaderExtension> makePlayoutDelayExtension();

}  // namespace orvanta
