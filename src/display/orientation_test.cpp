/*
 * Table-driven checks of how quarter turns, orientations, drawing angles and log text map to one
 * another, and of the file name mark that tells a video was already rotated.
 */
#include "display/orientation.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Orientation, QuarterTurnsAngleAndSidesOfEachOrientation) {
  // The angle runs against the turns, (360 - 90 * turns) % 360: 1 gives 270, 3 gives 90, and 0
  // stays 0 instead of becoming 360.
  struct Case {
    long long turns;
    int angle;
    bool sideways;
  } cases[] = {{0, 0, false}, {1, 270, true}, {2, 180, false}, {3, 90, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    std::optional<Orientation> orientation = orientationFromQuarterTurns(c.turns);
    ASSERT_TRUE(orientation);
    EXPECT_EQ(quarterTurns(*orientation), c.turns);
    EXPECT_EQ(drawingAngle(*orientation), c.angle);
    EXPECT_EQ(turnsSideways(*orientation), c.sideways);
    EXPECT_EQ(fmt::format("display={}", *orientation), "display=" + std::to_string(c.turns));
  }
  for (long long outside : {-1LL, 4LL, 90LL}) EXPECT_FALSE(orientationFromQuarterTurns(outside)) << outside;
}

TEST(IsPreRotatedVideoPath, LooksForAnOrientationMarkInTheFileName) {
  struct Case {
    const char* path;
    bool preRotated;
  } cases[] = {
      {"promo_1.mp4", true},     {"/media/CLIP_3.MOV", true},  {"a_2.b.mkv", true},         {"x/_2.", true},
      {"clip_10.mp4", false},    {"clip_1mp4", false},         {"x_1.d/clip.mp4", false},  {"clip_4.mp4", false},
      {"clip_0.mp4", false},     {"clip-1.mp4", false},        {"", false},                {"/media/x_3.d/", false},
  };
  // clip_10.mp4 does not count because the dot must follow the digit directly, and x_1.d/clip.mp4
  // does not because the mark sits in a directory name.
  for (const Case& c : cases) {
    EXPECT_EQ(isPreRotatedVideoPath(c.path), c.preRotated) << c.path;
    EXPECT_EQ(videoRotationFor(Orientation::Clockwise90, c.path), c.preRotated ? 0 : 270) << c.path;
  }
}

}  // namespace
}  // namespace orvanta
