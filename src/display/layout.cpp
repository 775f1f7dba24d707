#include "display/layout.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/debug_log.h"

namespace orvanta {
namespace {

// Truncates toward zero. Values beyond the 32-bit range (only a picture with a zero side gets
// there) saturate and NaN gives 0, so the conversion is always defined.
int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

// (total - used) / 2 in wrapping 32-bit arithmetic with the quotient truncated toward zero.
int32_t centredOffset(int32_t total, int32_t used) {
  auto gap = static_cast<int32_t>(static_cast<int64_t>(total) - static_cast<int64_t>(used));
  return gap / 2;
}

}  // namespace

RectList computeItemRects(Orientation orientation, int screenWidth, int screenHeight,
                          std::span<const ImageSize> sizes, TestMode testMode) {
  auto rects = std::make_shared<std::vector<SDL_Rect>>(sizes.size());
  const auto screenW = static_cast<double>(screenWidth);
  const auto screenH = static_cast<double>(screenHeight);
  const bool quarterTurn = turnsSideways(orientation);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const double w = sizes[i].W;
    const double h = sizes[i].H;
    const double a = quarterTurn ? screenW / h : screenW / w;
    const double b = quarterTurn ? screenH / w : screenH / h;
    const double scale = a < b ? a : b;
    SDL_Rect& rect = (*rects)[i];
    rect.w = truncateToInt32(w * scale);
    rect.h = truncateToInt32(h * scale);
    rect.x = centredOffset(screenWidth, rect.w);
    rect.y = centredOffset(screenHeight, rect.h);
    if (testMode == TestMode::On) {
      debugLogf("Rect[{}]: src={:.0f}x{:.0f} dst={}x{} at ({},{}) display={}", i, w, h, rect.w, rect.h,
                rect.x, rect.y, orientation);
    }
  }
  return rects;
}

}  // namespace orvanta
