/*
 * Checks the conversions, angles and inverses of the four orientations against one table, then
 * that counts outside 0 to 3 are turned down.
 */
#include "geometry/orientation.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Orientation, QuarterTurnsAngleSidesAndInverseOfEachOrientation) {
  struct Case {
    long long turns;
    int angle;
    bool sideways;
    Orientation inverse;
  } cases[] = {{0, 0, false, Orientation::Upright},
               {1, 270, true, Orientation::Clockwise270},
               {2, 180, false, Orientation::Clockwise180},
               {3, 90, true, Orientation::Clockwise90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    std::optional<Orientation> orientation = orientationFromQuarterTurns(c.turns);
    // An empty optional ends the test here, because the lines below dereference it.
    ASSERT_TRUE(orientation);
    EXPECT_EQ(quarterTurns(*orientation), c.turns);
    EXPECT_EQ(drawingAngle(*orientation), c.angle);
    EXPECT_EQ(turnsSideways(*orientation), c.sideways);
    EXPECT_EQ(inverse(*orientation), c.inverse);
    EXPECT_EQ(fmt::format("display={}", *orientation), "display=" + std::to_string(c.turns));
  }
  // The values next to either end of the range, and 90, which is an angle and no count of turns.
  for (long long outside : {-1LL, 4LL, 90LL}) EXPECT_FALSE(orientationFromQuarterTurns(outside)) << outside;
}

}  // namespace
}  // namespace orvanta
