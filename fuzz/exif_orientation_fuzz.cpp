// The EXIF block of a JPEG (its APP1 payload): the orientation read from it, and a small picture
// turned by that orientation.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "picture/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  const orvanta::ExifOrientation orientation = orvanta::exifOrientationOf(data, size);
  const int value = static_cast<int>(orientation);
  require(value >= 1 && value <= 8, "the orientation is one of EXIF's eight");
  // 3 × 2 pixels, each of its own value, so a wrong turn shows.
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 4);
  const std::vector<uint8_t> turned = orvanta::turnPixels(pixels, kWidth, kHeight, orientation);
  require(turned.size() == pixels.size(), "a turned picture keeps its size");
  std::vector<bool> seen(kWidth * kHeight, false);
  for (size_t i = 0; i < turned.size(); i += 4) {
    const uint8_t pixel = turned[i];
    require(pixel < seen.size() && !seen[pixel] && turned[i + 3] == pixel, "a turned picture keeps every pixel once");
    seen[pixel] = true;
  }
  return 0;
}
