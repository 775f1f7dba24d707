// The area downscaler with random source and target sizes, alpha or none, and source pixels from
// the input: the output has the size asked for (never enlarged) and every output value lies
// within the range of the source values it averages.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "picture/area_downscale.h"

namespace {

// Sides up to the texture limit, at most this many source pixels, so that one run stays short.
constexpr int kMaxSide = 4096;
constexpr int kMaxSourcePixels = 1 << 18;
constexpr size_t kSizeBytes = 9;

int side(const uint8_t* bytes) { return 1 + (bytes[0] | (bytes[1] << 8)) % kMaxSide; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  if (size < kSizeBytes) return 0;
  const int sourceWidth = side(data);
  const int sourceHeight = std::min(side(data + 2), kMaxSourcePixels / sourceWidth);
  // A target side may be 0 or larger than the source: both are clamped.
  const int targetWidth = (data[4] | (data[5] << 8)) % (kMaxSide + 2);
  const int targetHeight = (data[6] | (data[7] << 8)) % (kMaxSide + 2);
  const auto alpha = (data[8] & 1) != 0 ? orvanta::SourceAlpha::Present : orvanta::SourceAlpha::Opaque;
  data += kSizeBytes;
  size -= kSizeBytes;

  // The source pixels repeat the rest of the input (or are all 0).
  std::vector<uint8_t> row(static_cast<size_t>(sourceWidth) * 4);
  size_t next = 0;
  std::array<uint8_t, 4> low{255, 255, 255, 255};
  std::array<uint8_t, 4> high{0, 0, 0, 0};
  std::array<uint8_t, 3> lowVisible{255, 255, 255};
  std::array<uint8_t, 3> highVisible{0, 0, 0};
  orvanta::AreaDownscaler scaler(sourceWidth, sourceHeight, targetWidth, targetHeight, alpha);
  for (int y = 0; y < sourceHeight; ++y) {
    require(!scaler.complete(), "the downscaler takes every source row");
    for (size_t i = 0; i < row.size(); ++i) row[i] = size == 0 ? 0 : data[next++ % size];
    // An opaque source is one whose pixels are all opaque, as the decoders give it.
    if (alpha == orvanta::SourceAlpha::Opaque) {
      for (size_t i = 3; i < row.size(); i += 4) row[i] = 255;
    }
    for (size_t i = 0; i < row.size(); i += 4) {
      for (int c = 0; c < 4; ++c) {
        low[c] = std::min(low[c], row[i + c]);
        high[c] = std::max(high[c], row[i + c]);
      }
      if (row[i + 3] == 0) continue;
      for (int c = 0; c < 3; ++c) {
        lowVisible[c] = std::min(lowVisible[c], row[i + c]);
        highVisible[c] = std::max(highVisible[c], row[i + c]);
      }
    }
    scaler.pushRow(row.data());
  }
  require(scaler.complete(), "the downscaler is complete after the last source row");
  require(scaler.width() == std::clamp(targetWidth, 1, sourceWidth) &&
              scaler.height() == std::clamp(targetHeight, 1, sourceHeight),
          "the output has the target size, never enlarged");
  const bool hasAlpha = scaler.hasAlpha();
  const std::vector<uint8_t> out = scaler.takePixels();
  require(out.size() == size_t(scaler.width()) * size_t(scaler.height()) * 4, "the output holds its pixels");

  // An average stays within what it averages; float sums may round one step past it.
  auto within = [](uint8_t value, uint8_t lowest, uint8_t highest) {
    return value + 1 >= lowest && value <= highest + 1;
  };
  bool anyTranslucent = false;
  for (size_t i = 0; i < out.size(); i += 4) {
    const uint8_t a = out[i + 3];
    anyTranslucent = anyTranslucent || a != 255;
    if (alpha == orvanta::SourceAlpha::Opaque) {
      require(a == 255, "an opaque source gives an opaque output");
      for (int c = 0; c < 3; ++c) require(within(out[i + c], low[c], high[c]), "a colour stays within the source's");
    } else {
      require(within(a, low[3], high[3]), "alpha stays within the source's");
      if (a == 0) continue;
      // Colours are averaged by alpha: only visible source pixels count.
      for (int c = 0; c < 3; ++c) {
        require(within(out[i + c], lowVisible[c], highVisible[c]), "a visible colour stays within the source's");
      }
    }
  }
  require(hasAlpha == anyTranslucent, "the downscaler says whether some output pixel is translucent");
  return 0;
}
