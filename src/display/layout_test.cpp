/*
 * Checks the rectangles computed for pictures on a screen: fitting, centring and truncation in a
 * table of worked cases, then list order, list identity, empty input and the debug lines. An
 * expected rectangle describes the picture before it is turned about its centre, so with a
 * sideways turn it may reach beyond the screen.
 */
#include "display/layout.h"

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "testing/temp_dir.h"

// SDL_Rect is a plain C struct without `==`. The operator sits in the global namespace, beside the
// type, so that argument-dependent lookup finds it from gtest and std::vector.
inline bool operator==(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Found by gtest in the same way, so failures show x, y, width and height.
inline std::ostream& operator<<(std::ostream& out, const SDL_Rect& r) {
  return out << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;

// The orientation of `turns` quarter turns, 0 to 3.
Orientation turned(int turns) { return orientationFromQuarterTurns(turns).value(); }

struct RectCase {
  int screenW;
  int screenH;
  ImageSize picture;
  int turns;  // the orientation's quarter turns
  SDL_Rect expected;
};

void PrintTo(const RectCase& c, std::ostream* out) {
  *out << c.picture.W << "x" << c.picture.H << " on " << c.screenW << "x" << c.screenH << " display "
       << c.turns;
}

class ComputeItemRectsTable : public ::testing::TestWithParam<RectCase> {};

TEST_P(ComputeItemRectsTable, FitsTheTurnedPictureAndCentresIt) {
  const RectCase& c = GetParam();
  std::vector<ImageSize> sizes{c.picture};
  RectList rects = computeItemRects(turned(c.turns), c.screenW, c.screenH, sizes, TestMode::Off);
  ASSERT_NE(rects, nullptr);
  ASSERT_EQ(rects->size(), 1u);
  EXPECT_EQ(rects->front(), c.expected);
}

// 800 × 600 upright: the smaller of 1920 / 800 = 2.4 and 1080 / 600 = 1.8 scales it to 1440 ×
// 1080, and x is (1920 - 1440) / 2 = 240. Turned once, the sides swap: 1920 / 600 = 3.2 and 1080 /
// 800 = 1.35 give 1080 × 810 at (420, 135). For 1920 × 1080 turned once, the scale 0.5625 gives a
// height of 607.5, cut to 607, and the gap of 473 is halved to 236.
INSTANTIATE_TEST_SUITE_P(
    Examples, ComputeItemRectsTable,
    ::testing::Values(
        // Screen 1920 × 1080.
        RectCase{1920, 1080, {800, 600}, 0, {240, 0, 1440, 1080}},
        RectCase{1920, 1080, {800, 600}, 2, {240, 0, 1440, 1080}},
        RectCase{1920, 1080, {800, 600}, 1, {420, 135, 1080, 810}},
        RectCase{1920, 1080, {800, 600}, 3, {420, 135, 1080, 810}},
        RectCase{1920, 1080, {1920, 1080}, 0, {0, 0, 1920, 1080}},
        RectCase{1920, 1080, {1920, 1080}, 1, {420, 236, 1080, 607}},
        // The rectangle reaches beyond the screen; its turned extent fits.
        RectCase{1920, 1080, {1080, 1920}, 1, {420, -420, 1080, 1920}},
        RectCase{1920, 1080, {1080, 1920}, 0, {656, 0, 607, 1080}},
        // 1028.57 × 719.999… truncate to 1028 × 719; they are not rounded.
        RectCase{1280, 720, {1000, 700}, 0, {126, 0, 1028, 719}},
        RectCase{1366, 768, {1920, 1080}, 0, {0, 0, 1365, 768}},
        // A negative odd gap is halved toward zero: -839 / 2 gives -419.
        RectCase{1920, 1080, {1080, 1919}, 1, {420, -419, 1080, 1919}},
        // A portrait screen: the turned landscape picture fills it.
        RectCase{1080, 1920, {1920, 1080}, 3, {-420, 420, 1920, 1080}}));

TEST(ComputeItemRects, OneRectPerEntryInOrderAndOrientationTwoEqualsZero) {
  std::vector<ImageSize> sizes{{800, 600}, {1920, 1080}, {1080, 1920}};
  RectList zero = computeItemRects(turned(0), 1920, 1080, sizes, TestMode::Off);
  RectList two = computeItemRects(turned(2), 1920, 1080, sizes, TestMode::Off);
  ASSERT_EQ(zero->size(), 3u);
  EXPECT_EQ((*zero)[0], (SDL_Rect{240, 0, 1440, 1080}));
  EXPECT_EQ((*zero)[1], (SDL_Rect{0, 0, 1920, 1080}));
  EXPECT_EQ((*zero)[2], (SDL_Rect{656, 0, 607, 1080}));
  // Compares the rectangles themselves; a half turn does not swap width and height, so the scale
  // is the same.
  EXPECT_EQ(*zero, *two);
  // Every call publishes a list of its own.
  EXPECT_NE(zero, two);
}

TEST(ComputeItemRects, EmptySizesGiveAnEmptyList) {
  RectList rects = computeItemRects(turned(1), 1920, 1080, {}, TestMode::On);
  // Empty input still gives a list, not a null pointer.
  ASSERT_NE(rects, nullptr);
  EXPECT_TRUE(rects->empty());
}

class ComputeItemRectsDebugLine : public ::testing::Test {
 protected:
  void TearDown() override { configureDebugLog(false); }
  TempDir dir_;
  std::string path_ = dir_.file("debug.log");
  std::vector<ImageSize> sizes_{{800, 600}, {1080, 1920}};
};

TEST_F(ComputeItemRectsDebugLine, TestModeWritesOneLinePerRect) {
  configureDebugLog(true, path_);
  (void)computeItemRects(turned(1), 1920, 1080, sizes_, TestMode::On);
  std::string log = slurp(path_);
  EXPECT_NE(log.find(" Rect[0]: src=800x600 dst=1080x810 at (420,135) display=1\n"), std::string::npos) << log;
  // Both ratios are 1 (1920 / 1920 and 1080 / 1080), so the size is kept and y is (1080 - 1920) /
  // 2 = -420.
  EXPECT_NE(log.find(" Rect[1]: src=1080x1920 dst=1080x1920 at (420,-420) display=1\n"), std::string::npos)
      << log;
}

TEST_F(ComputeItemRectsDebugLine, NoLineWithoutTestMode) {
  // The log itself is on, so its staying empty is due to `TestMode::Off`.
  configureDebugLog(true, path_);
  (void)computeItemRects(turned(1), 1920, 1080, sizes_, TestMode::Off);
  EXPECT_EQ(slurp(path_), "");
}

}  // namespace
}  // namespace orvanta
