/*
 * Checks the square's position and side for the four orientations, a portrait screen and a screen
 * whose sides do not divide evenly.
 */
#include "geometry/qr_square.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(QrSquareFor, CornerTable) {
  struct Case {
    Orientation orientation;
    int w, h;
    QrSquare want;
  } cases[] = {
      {Orientation::Upright, 1920, 1080, {1689, 891, 135}},
      {Orientation::Clockwise90, 1920, 1080, {1689, 54, 135}},
      {Orientation::Clockwise180, 1920, 1080, {96, 54, 135}},
      {Orientation::Clockwise270, 1920, 1080, {96, 891, 135}},
      {Orientation::Upright, 1080, 1920, {891, 1689, 135}},
      {Orientation::Upright, 1023, 767, {877, 634, 95}},
  };
  // The last case shows the rounding down: 1023 × 767 has margins 51 and 38 and side 95, so x =
  // 1023 - 51 - 95 = 877.
  for (const auto& c : cases) {
    QrSquare got = qrSquareFor(c.orientation, c.w, c.h);
    EXPECT_EQ(got.x, c.want.x) << quarterTurns(c.orientation);
    EXPECT_EQ(got.y, c.want.y) << quarterTurns(c.orientation);
    EXPECT_EQ(got.side, c.want.side) << quarterTurns(c.orientation);
  }
}

}  // namespace
}  // namespace orvanta
