#include "webrtc/video_fit.h"

#include <algorithm>
#include <cstdint>

namespace orvanta {
namespace {

// `side` rounded down to an even number, at least 2.
int evenSide(std::int64_t side) { return static_cast<int>(std::max<std::int64_t>(2, side & ~std::int64_t{1})); }

}  // namespace

PixelSize fitVideoSize(PixelSize source, PixelSize bound) {
  std::int64_t width = source.width;
  std::int64_t height = source.height;
  // Compare width/height ratios in integers: the source is wider than the bound when
  // width × bound.height > bound.width × height; then the width limits the scale.
  if (width > bound.width || height > bound.height) {
    if (width * bound.height > std::int64_t{bound.width} * height) {
      height = height * bound.width / width;
      width = bound.width;
    } else {
      width = width * bound.height / height;
      height = bound.height;
    }
  }
  return {evenSide(width), evenSide(height)};
}

}  // namespace orvanta
