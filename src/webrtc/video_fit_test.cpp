#include "webrtc/video_fit.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(FitVideoSizeTest, ScalesDownKeepingAspectWithEvenSides) {
  const PixelSize bound{1280, 720};
  struct Case {
    PixelSize source;
    PixelSize expected;
  };
  const Case cases[] = {
      {{1920, 1080}, {1280, 720}},  // 16:9 fills the bound
      {{3840, 2160}, {1280, 720}},
      {{1280, 720}, {1280, 720}},   // already fits
      {{640, 480}, {640, 480}},     // never scaled up
      {{641, 481}, {640, 480}},     // odd sides round down to even
      {{1080, 1920}, {404, 720}},   // portrait: the height limits (405 → 404)
      {{1920, 1200}, {1152, 720}},  // 16:10: the height limits
      {{2560, 1080}, {1280, 540}},  // wide: the width limits
      {{1366, 768}, {1280, 718}},   // 719.6 rounds down to 718
      {{1, 1}, {2, 2}},             // at least 2 × 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitVideoSize(c.source, bound), c.expected) << c.source.width << "x" << c.source.height;
  }
}

}  // namespace
}  // namespace orvanta
