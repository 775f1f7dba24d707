/*
 * Adapts a finished RGBA frame to `writeFrame` by passing a fill callback that copies it into the
 * stream's own buffer.
 */
#include "webrtc/peer_connection.h"

#include <cstring>

#include <fmt/format.h>

namespace orvanta {

Status VideoTrack::writeSample(std::span<const std::uint8_t> frame, VideoSize size,
                               std::chrono::nanoseconds duration) {
  return writeFrame(size, duration, [&](std::span<std::uint8_t> out) -> Status {
    // The copy reads `out.size()` bytes, so a shorter frame would be overrun; 2x2 needs exactly
    // 16.
    if (frame.size() != out.size()) {
      return fail(fmt::format("frame has {} bytes, {}x{} RGBA takes {} bytes", frame.size(), size.width, size.height,
                              out.size()));
    }
    std::memcpy(out.data(), frame.data(), out.size());
    return {};
  });
}

}  // namespace orvanta
