/*
 * Checks the downscaler on whole pictures small enough to work out by hand, and on one large
 * pattern. `shrink` pushes the rows in order and takes the result, and `greys` builds opaque input
 * and expected output. The tests cover fine patterns, partly covered pixels, weighting by alpha
 * and the plain copy at equal sizes.
 */
#include "picture/area_downscale.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

// Runs `pixels` (width × height, 4 bytes each) through a downscaler to the target size.
std::vector<uint8_t> shrink(const std::vector<uint8_t>& pixels, int width, int height, int targetWidth,
                            int targetHeight, SourceAlpha alpha, bool* hasAlpha = nullptr) {
  AreaDownscaler scaler(width, height, targetWidth, targetHeight, alpha);
  for (int y = 0; y < height; ++y) scaler.pushRow(pixels.data() + static_cast<size_t>(y) * width * 4);
  EXPECT_TRUE(scaler.complete());
  if (hasAlpha != nullptr) *hasAlpha = scaler.hasAlpha();
  return scaler.takePixels();
}

// Opaque grey pixels of the given levels.
std::vector<uint8_t> greys(const std::vector<uint8_t>& levels) {
  std::vector<uint8_t> pixels;
  for (uint8_t level : levels) pixels.insert(pixels.end(), {level, level, level, 255});
  return pixels;
}

TEST(AreaDownscaleTest, AFineCheckerboardBecomesEvenGrey) {
  const int width = 900;
  const int height = 600;
  std::vector<uint8_t> board;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Neighbours alternate between white and black, so the mean that every output pixel should
      // approach is 127.5.
      uint8_t level = (x + y) % 2 == 0 ? 255 : 0;
      board.insert(board.end(), {level, level, level, 255});
    }
  }
  struct Case {
    int width, height;
  };
  // The ratios are 3, about 3.5, 2, and about 53 across with the height kept, which also takes the
  // path for more than 4 taps.
  for (Case c : {Case{300, 200}, Case{257, 171}, Case{450, 300}, Case{17, 600}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    auto out = shrink(board, width, height, c.width, c.height, SourceAlpha::Opaque);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.width) * c.height * 4);
    int low = 255;
    int high = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      for (int channel = 0; channel < 3; ++channel) {
        low = std::min<int>(low, out[i + channel]);
        high = std::max<int>(high, out[i + channel]);
      }
      ASSERT_EQ(out[i + 3], 255);
    }
    // The bounds are tight enough to need the overlap of the boxes: plain 3 × 3 blocks hold 5 or 4
    // white pixels and would give 142 or 113.
    EXPECT_GE(low, 120);
    EXPECT_LE(high, 136);
  }
}

TEST(AreaDownscaleTest, PartlyCoveredPixelsCountByTheirShare) {
  struct Case {
    std::vector<uint8_t> levels;
    int target;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      // 3 → 2: boxes of 1.75 source pixels around 0.75 and 2.25, clipped at the ends.
      {{0, 90, 180}, 2, {39, 141}},
      // 4 → 2: boxes of 3 around 1 and 3: (0 + 100 + 100) / 2.5 and (50 + 200 + 250) / 2.5.
      {{0, 100, 200, 250}, 2, {80, 200}},
      {{7, 7, 7, 7, 7, 7, 7}, 3, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.levels.size());
    const std::vector<uint8_t> expected = greys(c.expected);
    EXPECT_EQ(shrink(greys(c.levels), n, 1, c.target, 1, SourceAlpha::Opaque), expected);
    // The same levels stacked as a column must give the same result, which tests the averaging of
    // rows apart from that of columns.
    EXPECT_EQ(shrink(greys(c.levels), 1, n, 1, c.target, SourceAlpha::Opaque), expected);
    // With every alpha at 255, premultiplying and dividing cancel out, so the bytes must match the
    // opaque path.
    EXPECT_EQ(shrink(greys(c.levels), n, 1, c.target, 1, SourceAlpha::Present), expected);
  }
}

TEST(AreaDownscaleTest, TransparentPixelsDoNotDarkenTheirNeighbours) {
  // Transparent black beside opaque white: white at half alpha, not grey.
  const std::vector<uint8_t> pixels{0, 0, 0, 0, 255, 255, 255, 255};
  bool hasAlpha = false;
  // Each source pixel weighs one half. The colour sum 0.5 · 255 · 255 divided by the averaged
  // alpha 127.5 is 255, and 127.5 rounds to 128.
  auto out = shrink(pixels, 2, 1, 1, 1, SourceAlpha::Present, &hasAlpha);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 128}));
  EXPECT_TRUE(hasAlpha);

  // Wholly transparent stays transparent; opaque input never reports alpha.
  EXPECT_EQ(shrink({9, 9, 9, 0, 9, 9, 9, 0}, 2, 1, 1, 1, SourceAlpha::Present), (std::vector<uint8_t>{0, 0, 0, 0}));
  // `hasAlpha` is still true from the first run, so the check below also shows that this run sets
  // it to false.
  shrink(greys({10, 20, 30, 40}), 4, 1, 2, 1, SourceAlpha::Present, &hasAlpha);
  EXPECT_FALSE(hasAlpha);
}

TEST(AreaDownscaleTest, SameSizeCopiesThrough) {
  // The second pixel alone is not opaque, with alpha 7. Its colours must come out exact, since the
  // copy does no premultiplying.
  const std::vector<uint8_t> pixels{1, 2, 3, 255, 4, 5, 6, 7, 8, 9, 10, 255, 11, 12, 13, 255};
  bool hasAlpha = false;
  EXPECT_EQ(shrink(pixels, 2, 2, 2, 2, SourceAlpha::Present, &hasAlpha), pixels);
  EXPECT_TRUE(hasAlpha);
  // A larger target is clamped to the source.
  EXPECT_EQ(shrink(pixels, 2, 2, 5, 3, SourceAlpha::Present), pixels);
}

}  // namespace
}  // namespace orvanta
