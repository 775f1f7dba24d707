// A QR code PNG read from /tmp: decoded, turned for each panel orientation as the QR texture is,
// and sampled to the video overlay's size.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/png_codec.h"
#include "fuzz/fuzz_check.h"
#include "geometry/rgba_turn.h"
#include "video/bgra_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvanta::fuzz::require;
  auto image = orvanta::decodePng(std::span(data, size));
  if (!image) return 0;
  require(image->width > 0 && image->height > 0 &&
              image->pixels.size() == size_t(image->width) * size_t(image->height) * 4,
          "a decoded picture holds width × height RGBA pixels");
  for (auto turn : {orvanta::Orientation::Clockwise90, orvanta::Orientation::Clockwise180,
                    orvanta::Orientation::Clockwise270}) {
    orvanta::RgbaImage turned = orvanta::turnedClockwise(*image, turn);
    require(size_t(turned.width) * size_t(turned.height) == size_t(image->width) * size_t(image->height) &&
                turned.pixels.size() == image->pixels.size(),
            "a turned picture keeps its pixels");
  }
  // 1080 / 8 on a 1080p screen, and a side that no picture maps onto itself.
  for (int side : {135, 7}) {
    auto overlay = orvanta::bgraOverlayPixels(*image, side);
    require(overlay && overlay->size() == size_t(side) * size_t(side) * 4, "the overlay holds S × S pixels");
  }
  return 0;
}
