#pragma once

#include <cstdint>

namespace orvanta {

/// The upper byte of an 8-bit colour channel premultiplied by an 8-bit alpha in 16-bit
/// precision (both widened from 8 bits), as a colour model with 16-bit premultiplied channels
/// reports it.
[[nodiscard]] constexpr uint8_t premultiplied(uint8_t channel, uint8_t alpha) {
  const uint32_t wide = static_cast<uint32_t>(channel) * 0x101u * (static_cast<uint32_t>(alpha) * 0x101u) / 0xffffu;
  return static_cast<uint8_t>(wide >> 8);
}

}  // namespace orvanta
