#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace orvanta::bench {

/// How many pictures the start-up playlist of the benchmarks holds.
inline constexpr int kPictureCount = 20;

/// The width of every benchmark picture in pixels.
inline constexpr int kPictureWidth = 4000;

/// The height of every benchmark picture in pixels.
inline constexpr int kPictureHeight = 3000;

/// The file name of picture `index` (0-based): "picture-01.jpg" to "picture-20.jpg".
inline std::string pictureFileName(int index) { return fmt::format("picture-{:02}.jpg", index + 1); }

/// The directory that holds the pictures: $ORVANTA_BENCH_JPEGS when set, else `fallback`.
inline std::string pictureDir(const char* fallback) {
  const char* fromEnv = std::getenv("ORVANTA_BENCH_JPEGS");
  return fromEnv != nullptr && *fromEnv != '\0' ? std::string(fromEnv) : std::string(fallback);
}

/// A small, fast pseudo-random generator (xorshift32) for repeatable picture content.
struct XorShift {
  uint32_t state;
  /// The next pseudo-random value.
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

/// Clamps `value` to 0..255.
inline uint8_t clampByte(int value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

}  // namespace orvanta::bench
