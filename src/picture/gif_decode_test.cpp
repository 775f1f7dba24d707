/*
 * Checks the GIF decoder on files made in memory by giflib's own encoder, so no sample files are
 * needed. One test goes through decodePicture and compares each pixel, which covers palette, row
 * order and transparency together. The other calls decodeGifFrame directly to reach the exact
 * pixel limit and the case of no frame.
 */
#include "picture/gif_decode.h"

#include <gif_lib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "picture/picture_decode.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;

// Four entries because GifMakeMapObject takes only powers of two. The rows use 0 to 2, which
// leaves 3 free as the transparent index.
constexpr std::array<GifColorType, 4> kPalette{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}}};

// giflib's write callback; returning `count` reports that all bytes were taken.
int appendOutput(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
  return count;
}

// A GIF written by giflib's encoder: a screen of the frame's size with `kPalette`, a graphic
// control extension naming `transparent` (none when negative), and one frame of the palette
// indices `index(x, y)`, its rows in data order when `interlaced`.
template <typename Index>
std::string encodeGif(int width, int height, int transparent, bool interlaced, Index index) {
  // The encoder appends here through its user pointer; the file is complete only once
  // EGifCloseFile has written the trailer.
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendOutput, &error);
  EXPECT_NE(gif, nullptr);
  // Must precede EGifPutScreenDesc, which writes the signature: extensions belong to GIF89a.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(kPalette.size()), kPalette.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  if (transparent >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = transparent;
    std::array<GifByteType, 4> extension{};
    EGifGCBToExtension(&control, extension.data());
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension.data()), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr), GIF_OK);
  // The encoder writes lines in the order they are put and only marks the descriptor as
  // interlaced, so the rows must be put in pass order here.
  std::vector<int> rows;
  if (interlaced) {
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = first; y < height; y += step) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y : rows) {
    for (int x = 0; x < width; ++x) line[static_cast<size_t>(x)] = static_cast<GifPixelType>(index(x, y));
    EXPECT_EQ(EGifPutLine(gif, line.data(), width), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  // giflib made its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

class GifDecodeTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

// Row y takes colour y % 3, and the first pixel the transparent index: each row lands where it
// belongs, interlaced or not, and the transparent pixel has no alpha.
TEST_F(GifDecodeTest, DecodesRowsPaletteAndTransparency) {
  // Eleven rows give each of the four interlace passes at least one row. Since neighbouring rows
  // differ in colour, a row put in the wrong place next to its own is seen.
  constexpr int kWidth = 3;
  constexpr int kHeight = 11;
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    const std::string gif = encodeGif(kWidth, kHeight, 3, interlaced, [](int x, int y) { return x == 0 && y == 0 ? 3 : y % 3; });
    // The target is larger than the picture, so nothing is scaled and the colours can be compared
    // exactly.
    auto picture = decodePicture(dir_.write("rows.gif", gif), DecodeTarget{1920, 1080, 2048, 2048, PixelOrder::Rgba});
    ASSERT_TRUE(picture.has_value()) << picture.error().message;
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    EXPECT_TRUE(picture->hasAlpha);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = &picture->pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        if (x == 0 && y == 0) {
          EXPECT_EQ(p[3], 0) << "the transparent pixel";
          // Only the alpha of the transparent pixel is fixed, not its colour.
          continue;
        }
        const GifColorType& colour = kPalette[static_cast<size_t>(y % 3)];
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
                  (std::array<int, 4>{colour.Red, colour.Green, colour.Blue, 255}))
            << x << ", " << y;
      }
    }
  }
}

TEST_F(GifDecodeTest, RefusesFramesOverTheLimitAndFilesWithoutFrames) {
  // 40 × 30 is 1200 pixels: a limit of 1200 just admits the frame, 1199 refuses it.
  const std::string gif = encodeGif(40, 30, -1, false, [](int, int) { return 1; });
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
  EXPECT_TRUE(decodeGifFrame(bytes, 1200).has_value());
  auto large = decodeGifFrame(bytes, 1199);
  ASSERT_FALSE(large.has_value());
  EXPECT_THAT(large.error().message, HasSubstr("picture too large: 40 × 30"));
  // The screen descriptor and the trailer, no frame.
  const std::string empty = gif.substr(0, 13 + 3 * kPalette.size()) + ";";
  // 13 bytes of signature and screen descriptor plus 3 × 4 bytes of palette are kept, 25 in all,
  // then the trailer.
  auto none = decodeGifFrame({reinterpret_cast<const uint8_t*>(empty.data()), empty.size()}, 1200);
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().message, HasSubstr("not a picture"));
}

}  // namespace
}  // namespace orvanta
