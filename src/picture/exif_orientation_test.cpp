/*
 * Checks that the eight tag values are read in both byte orders, and that unusable blocks give
 * `Normal`.
 */
#include "picture/exif_orientation.h"

#include <gtest/gtest.h>

#include <string>

#include "picture/testing/picture_test_files.h"

namespace orvanta {
namespace {

using testing::ExifEndian;
using testing::exifWithOrientation;

ExifOrientation orientationIn(const std::string& block) {
  return exifOrientationOf(reinterpret_cast<const uint8_t*>(block.data()), block.size());
}

TEST(ExifOrientationTest, ReadsTheTagInEitherByteOrder) {
  for (ExifEndian endian : {ExifEndian::Little, ExifEndian::Big}) {
    for (int value = 1; value <= 8; ++value) {
      EXPECT_EQ(orientationIn(exifWithOrientation(value, endian)), static_cast<ExifOrientation>(value)) << value;
    }
  }
}

TEST(ExifOrientationTest, AnythingElseIsNormal) {
  std::string truncated = exifWithOrientation(6, ExifEndian::Little);
  // The cut keeps the six-byte marker, so the block gets past the first check.
  truncated.resize(20);
  // The values 0 and 9 lie just outside the range. The garbage string states its length of 13,
  // since a bare literal would end at its first zero byte.
  for (const std::string& block : {exifWithOrientation(0, ExifEndian::Little), exifWithOrientation(9, ExifEndian::Big),
                                   truncated, std::string("Exif\0\0garbage", 13), std::string("XMP")}) {
    EXPECT_EQ(orientationIn(block), ExifOrientation::Normal);
  }
  EXPECT_EQ(exifOrientationOf(nullptr, 0), ExifOrientation::Normal);
}

}  // namespace
}  // namespace orvanta
