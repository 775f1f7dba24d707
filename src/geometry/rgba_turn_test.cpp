/*
 * Checks turning with pictures whose pixels carry numbered labels, so an expected result can be
 * written as a list of labels. `labelled` builds both the sources and the expected pictures. The
 * first test compares each turn with a table, and the second turns a picture there and back.
 */
#include "geometry/rgba_turn.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// An image whose pixel with label L (row by row) has the colour (10L+1, 10L+2, 10L+3, 200+L).
RgbaImage labelled(int width, int height, const std::vector<int>& labels) {
  RgbaImage image{width, height, {}};
  for (int label : labels) {
    // Labels up to 25 fit without wrapping; label 2 becomes 21, 22, 23, 202.
    image.pixels.insert(image.pixels.end(),
                        {static_cast<uint8_t>(10 * label + 1), static_cast<uint8_t>(10 * label + 2),
                         static_cast<uint8_t>(10 * label + 3), static_cast<uint8_t>(200 + label)});
  }
  return image;
}

// The narrow source matters because a square one would hide a row length taken from the wrong
// side.
TEST(TurnedClockwise, TurnsByQuarterTurnsSwappingTheSidesOfASidewaysTurn) {
  struct Case {
    const char* name;
    int width;
    int height;
    Orientation turn;
    int turnedWidth;
    std::vector<int> expected;  // labels of the result, row by row
  };
  // Source 3 × 3:   Source 2 × 3:
  //   0 1 2           0 1
  //   3 4 5           2 3
  //   6 7 8           4 5
  const Case cases[] = {
      {"square 0", 3, 3, Orientation::Upright, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"square 90", 3, 3, Orientation::Clockwise90, 3, {6, 3, 0, 7, 4, 1, 8, 5, 2}},
      {"square 180", 3, 3, Orientation::Clockwise180, 3, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"square 270", 3, 3, Orientation::Clockwise270, 3, {2, 5, 8, 1, 4, 7, 0, 3, 6}},
      {"narrow 0", 2, 3, Orientation::Upright, 2, {0, 1, 2, 3, 4, 5}},
      {"narrow 90", 2, 3, Orientation::Clockwise90, 3, {4, 2, 0, 5, 3, 1}},
      {"narrow 180", 2, 3, Orientation::Clockwise180, 2, {5, 4, 3, 2, 1, 0}},
      {"narrow 270", 2, 3, Orientation::Clockwise270, 3, {1, 3, 5, 0, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> source(static_cast<size_t>(c.width * c.height));
    // Each source pixel's label is its index, so an expected list names the source index that
    // every output pixel came from.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int>(i);
    const RgbaImage turned = turnedClockwise(labelled(c.width, c.height, source), c.turn);
    // The pixel count is unchanged by a turn: 2 × 3 turned by 90° is 3 wide, so it is 2 * 3 / 3 =
    // 2 high.
    const int turnedHeight = c.width * c.height / c.turnedWidth;
    EXPECT_EQ(turned.width, c.turnedWidth);
    EXPECT_EQ(turned.height, turnedHeight);
    EXPECT_EQ(turnedSize({c.width, c.height}, c.turn), (PixelSize{c.turnedWidth, turnedHeight}));
    // The four bytes of a pixel differ, so channels mixed up within a pixel would fail here as
    // well.
    EXPECT_EQ(turned.pixels, labelled(c.turnedWidth, turnedHeight, c.expected).pixels);
  }
}

TEST(TurnedClockwise, TheInverseTurnGivesTheWidePictureBack) {
  // Source 3 × 2:  0 1 2 / 3 4 5
  const RgbaImage source = labelled(3, 2, {0, 1, 2, 3, 4, 5});
  for (Orientation turn : {Orientation::Upright, Orientation::Clockwise90, Orientation::Clockwise180,
                           Orientation::Clockwise270}) {
    SCOPED_TRACE(quarterTurns(turn));
    // For Clockwise90 the first turn gives a 2 × 3 picture and the inverse, Clockwise270, brings
    // it back to 3 × 2.
    const RgbaImage back = turnedClockwise(turnedClockwise(source, turn), inverse(turn));
    // The sides are checked apart from the pixels, since the byte vector alone does not tell the
    // shape.
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, source.pixels);
  }
}

}  // namespace
}  // namespace orvanta
