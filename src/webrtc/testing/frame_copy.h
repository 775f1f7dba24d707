#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "base/error.h"
#include "webrtc/peer_connection.h"

namespace orvanta::testing {

/// `VideoTrack::writeFrame` with a copy of `frame`, which must hold exactly the bytes of `size`;
/// the error names both sizes otherwise.
inline Result<FrameWrite> writeCopy(VideoTrack& track, std::span<const std::uint8_t> frame, PixelSize size,
                        std::chrono::nanoseconds duration) {
  return track.writeFrame(size, duration, [&](std::span<std::uint8_t> out) -> Status {
    if (frame.size() != out.size()) {
      return fail(fmt::format("frame has {} bytes, {}x{} RGBA takes {} bytes", frame.size(), size.width, size.height,
                              out.size()));
    }
    std::memcpy(out.data(), frame.data(), out.size());
    return {};
  });
}

}  // namespace orvanta::testing
