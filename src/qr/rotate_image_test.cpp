/*
 * Checks `rotateImage` on small images whose pixels carry number labels, so an expected result can
 * be written as a list of labels. Square images show the plain turns; narrow and wide ones show
 * which pixels fall outside the source and come out transparent.
 */
#include "qr/rotate_image.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// Negative, so it cannot collide with a pixel label, which counts from 0.
constexpr int T = -1;  // transparent black

// An image whose pixel with label L (row by row) has the colour (10L+1, 10L+2, 10L+3, 200+L).
RgbaImage labelled(int width, int height, const std::vector<int>& labels) {
  RgbaImage image{width, height, {}};
  for (int label : labels) {
    if (label == T) {
      image.pixels.insert(image.pixels.end(), {0, 0, 0, 0});
    } else {
      // Each channel differs, so swapped channels would show up too. Labels up to 25 fit into a
      // byte, as 10 · 25 + 3 = 253.
      image.pixels.insert(image.pixels.end(),
                          {static_cast<uint8_t>(10 * label + 1), static_cast<uint8_t>(10 * label + 2),
                           static_cast<uint8_t>(10 * label + 3), static_cast<uint8_t>(200 + label)});
    }
  }
  return image;
}

TEST(RotateImage, TurnsClockwiseKeepingTheSize) {
  struct Case {
    const char* name;
    int width;
    int height;
    double angle;
    std::vector<int> expected;  // labels of the result, row by row
  };
  // Source 3 × 3:   Source 2 × 3:
  //   0 1 2           0 1
  //   3 4 5           2 3
  //   6 7 8           4 5
  const Case cases[] = {
      {"square 0", 3, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"square 90", 3, 3, 90, {6, 3, 0, 7, 4, 1, 8, 5, 2}},
      {"square 180", 3, 3, 180, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"square 270", 3, 3, 270, {2, 5, 8, 1, 4, 7, 0, 3, 6}},
      {"square 45 copies", 3, 3, 45, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"narrow 0", 2, 3, 0, {0, 1, 2, 3, 4, 5}},
      {"narrow 90", 2, 3, 90, {2, 0, 3, 1, T, T}},
      {"narrow 180", 2, 3, 180, {5, 4, 3, 2, 1, 0}},
      {"narrow 270", 2, 3, 270, {T, T, 1, 3, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> source(static_cast<size_t>(c.width * c.height));
    // Labels the source pixels 0, 1, 2 and so on, matching the drawings above.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int>(i);
    const RgbaImage turned = rotateImage(labelled(c.width, c.height, source), c.angle);
    EXPECT_EQ(turned.width, c.width);
    EXPECT_EQ(turned.height, c.height);
    // Comparing whole buffers covers alpha as well, so a transparent pixel must be zero in all
    // four bytes.
    EXPECT_EQ(turned.pixels, labelled(c.width, c.height, c.expected).pixels);
  }
}

TEST(RotateImage, WideImageReadsTransparentOutsideTheSource) {
  // Source 3 × 2:  0 1 2 / 3 4 5
  const RgbaImage source = labelled(3, 2, {0, 1, 2, 3, 4, 5});
  // The top left pixel would come from row 3 − 1 − 0 = 2 of a source with rows 0 and 1 only, hence
  // the transparent first column.
  EXPECT_EQ(rotateImage(source, 90).pixels, labelled(3, 2, {T, 3, 0, T, 4, 1}).pixels);
  EXPECT_EQ(rotateImage(source, 270).pixels, labelled(3, 2, {1, 4, T, 0, 3, T}).pixels);
}

}  // namespace
}  // namespace orvanta
