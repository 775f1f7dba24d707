/*
 * Checks the file name marker together with the rotation that follows from it, and the digit for
 * each orientation.
 */
#include "video/video_orientation.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(IsPreRotatedVideoPath, LooksForAnOrientationMarkInTheFileName) {
  // Markers count in any letter case of the name and before any dot, as in "a_2.b.mkv", but not in
  // a directory name.
  struct Case {
    const char* path;
    bool preRotated;
  } cases[] = {
      {"promo_1.mp4", true},     {"/media/CLIP_3.MOV", true},  {"a_2.b.mkv", true},         {"x/_2.", true},
      {"clip_10.mp4", false},    {"clip_1mp4", false},         {"x_1.d/clip.mp4", false},  {"clip_4.mp4", false},
      {"clip_0.mp4", false},     {"clip-1.mp4", false},        {"", false},                {"/media/x_3.d/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPreRotatedVideoPath(c.path), c.preRotated) << c.path;
    // Clockwise90 has a drawing angle of 270, so a result of 0 can only come from the marker.
    EXPECT_EQ(videoRotationFor(Orientation::Clockwise90, c.path), c.preRotated ? 0 : 270) << c.path;
  }
}

TEST(OverlayOrientationText, IsTheQuarterTurns) {
  EXPECT_EQ(overlayOrientationText(Orientation::Upright), "0");
  EXPECT_EQ(overlayOrientationText(Orientation::Clockwise90), "1");
  EXPECT_EQ(overlayOrientationText(Orientation::Clockwise180), "2");
  EXPECT_EQ(overlayOrientationText(Orientation::Clockwise270), "3");
}

}  // namespace
}  // namespace orvanta
