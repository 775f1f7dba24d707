#pragma once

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

}  // namespace orvanta::bench
