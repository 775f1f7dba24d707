/*
 * Checks the header reader and the size limit with file starts built by hand in memory, so no
 * picture files are needed. Each case table pairs the bytes with the expected result, and one loop
 * per table runs them through `headerOf`. The first table covers sizes in fixed fields, the second
 * formats recognised without a size, and the third inputs where two plausible sizes compete. The
 * last test works on `checkPictureSize` alone, with numbers instead of bytes.
 */
#include "picture/picture_header.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

// Takes ints so that values above 127 need no cast at the call, and keeps zero bytes, at which a
// plain string literal would be cut off.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text += static_cast<char>(v);
  return text;
}

// A WebP file's start up to the first chunk's name.
std::string riff(const char* chunk) { return std::string("RIFF\0\0\0\0WEBP", 12) + chunk; }

// The span only views `text`, which has to live until the call returns; the result holds numbers
// and no pointer into it.
PictureHeader headerOf(const std::string& text) {
  return readPictureHeader({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(PictureHeaderTest, ReadsSizesFromFixedFields) {
  struct Case {
    const char* name;
    std::string data;
    PictureFormat format;
    int64_t width, height;
  };
  // Twelve zero bytes after "BM" bring the 40-byte info header to offset 14. The width is 0x0320 =
  // 800; the height 0xFFFFFF38 is -200 as a signed 32-bit value, and the expected size drops the
  // sign.
  const std::string bmpInfo = "BM" + std::string(12, '\0') + bytes({40, 0, 0, 0, 0x20, 0x03, 0, 0}) +
                              bytes({0x38, 0xFF, 0xFF, 0xFF});  // 800 wide, 200 tall top-down
  // The screen is 10 × 10 with a two-colour table of 6 bytes. A graphic control extension has to
  // be skipped to reach the frame, whose sides are 0x2710 = 10000.
  const std::string gifFrame = "GIF89a" + bytes({10, 0, 10, 0, 0x80, 0, 0}) + std::string(6, '\0') +
                               bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) + bytes({0x2C, 0, 0, 0, 0, 0x10, 0x27, 0x10, 0x27});
  // The leading 8 is the directory's offset, counted from the start of the file. Tag 256 (width)
  // is a SHORT of 0x0140 = 320 and tag 257 (height) a LONG of 240, so both integer types are read.
  const std::string tiffDirectory = bytes({8, 0, 0, 0, 2, 0}) + bytes({0, 1, 3, 0, 1, 0, 0, 0, 0x40, 0x01, 0, 0}) +
                                    bytes({1, 1, 4, 0, 1, 0, 0, 0, 0xF0, 0, 0, 0});
  // Several formats store a side less one. Lossless WebP packs 14-bit fields into 0x0003C03F: the
  // low bits give 63 + 1 = 64, the next 15 + 1 = 16. Extended WebP has 24-bit fields, 0x752F + 1 =
  // 30000. PCX gives inclusive edges: 101 - 2 + 1 = 100 and 52 - 3 + 1 = 50.
  const Case cases[] = {
      {"gif screen", "GIF87a" + bytes({0x40, 1, 0xF0, 0, 0, 0, 0}), PictureFormat::Gif, 320, 240},
      {"gif frame beyond the screen", gifFrame, PictureFormat::Gif, 10000, 10000},
      {"bmp", bmpInfo, PictureFormat::Bmp, 800, 200},
      {"webp lossy", riff("VP8 ") + std::string(4, '\0') + bytes({0, 0, 0, 0x9D, 1, 0x2A, 0x80, 2, 0xE0, 1}),
       PictureFormat::Webp, 640, 480},
      {"webp lossless", riff("VP8L") + std::string(4, '\0') + bytes({0x2F, 0x3F, 0xC0, 0x03, 0}),
       PictureFormat::Webp, 64, 16},
      {"webp extended", riff("VP8X") + std::string(8, '\0') + bytes({0x2F, 0x75, 0, 0x2F, 0x75, 0}),
       PictureFormat::Webp, 30000, 30000},
      {"qoi", "qoif" + bytes({0, 0, 1, 0, 0, 0, 0, 2, 4, 0}), PictureFormat::Qoi, 256, 2},
      {"pnm with a comment", "P6\n# made by hand\n 12 34\n255\n", PictureFormat::Pnm, 12, 34},
      {"pcx", bytes({0x0A, 5, 1, 8, 2, 0, 3, 0, 101, 0, 52, 0}) + std::string(116, '\0'), PictureFormat::Pcx, 100, 50},
      {"tiff", "II*" + std::string(1, '\0') + tiffDirectory, PictureFormat::Tiff, 320, 240},
      {"tga", bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x10, 0, 32, 8}), PictureFormat::Tga, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureHeader header = headerOf(c.data);
    EXPECT_EQ(header.format, c.format);
    // An assertion, not an expectation, because the next lines dereference the optional. A failure
    // ends the whole test, so later cases do not run.
    ASSERT_TRUE(header.size.has_value());
    EXPECT_EQ(header.size->width, c.width);
    EXPECT_EQ(header.size->height, c.height);
  }
}

TEST(PictureHeaderTest, RecognisesWithoutSizeWhatItCannotMeasure) {
  struct Case {
    std::string data;
    PictureFormat format;
  };
  // The TIFF's directory offset reads as 0x00010000 = 65536, while the data is 8 bytes long.
  const Case cases[] = {
      {bytes({0xFF, 0xD8, 0xFF, 0xE0}), PictureFormat::Jpeg},
      {"\x89PNG\r\n\x1A\n", PictureFormat::Png},
      {"GIF89a" + bytes({1}), PictureFormat::Gif},  // cut off in the screen size
      {"II*" + bytes({0, 0, 0, 1, 0}), PictureFormat::Tiff},  // directory beyond the bytes
      {"hello, world", PictureFormat::Unknown},
      {"", PictureFormat::Unknown},
  };
  for (const Case& c : cases) {
    PictureHeader header = headerOf(c.data);
    EXPECT_EQ(header.format, c.format) << c.data;
    EXPECT_FALSE(header.size.has_value()) << c.data;
  }
}

// The size each reader takes where a careless one would take another: SDL_image allocates the
// size in `size`, and `bound` is what is held against the limits.
TEST(PictureHeaderTest, ReadsTheSizeTheDecoderAllocates) {
  // `width` and `height` are the picture's own size; the bound pair differs from them where
  // decoding may allocate for something larger.
  struct Case {
    const char* name;
    std::string data;
    int64_t width, height;
    int64_t boundWidth, boundHeight;
  };
  // A 1 × 1 screen with two colours, then what follows.
  const std::string gif = "GIF89a" + bytes({1, 0, 1, 0, 0x80, 0, 0}) + std::string(6, '\0');
  // An image descriptor with little-endian sides and no colour table of its own, then the code
  // size, one data block of 2 bytes and the empty block that ends the data.
  auto frame = [](int width, int height, int codeSize) {
    return bytes({',', 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 0, codeSize}) +
           bytes({2, 0x4C, 1, 0});
  };
  // The directory follows the 8-byte header directly. `count` has to match the number of 12-byte
  // entries in `entries`.
  auto tiff = [](const std::string& entries, int count) {
    return "II*" + bytes({0, 8, 0, 0, 0, count, 0}) + entries;
  };
  // One value stored in the entry itself, low byte first; its upper two bytes are zero, so `value`
  // can reach 65535.
  auto entry = [](int tag, int type, int value) {
    return bytes({tag & 0xFF, tag >> 8, type, 0, 1, 0, 0, 0, value & 0xFF, value >> 8, 0, 0});
  };
  // 40000 does not fit a signed 16-bit field. The frame with code size 13 is not the picture, yet
  // its 9000 × 9000 still counts in the bound. In the extension case the comma lies inside a
  // 3-byte block and must not start a frame. A comment that ran on to the newline would make the
  // first PNM 1 × 1. Of two TIFF widths the first stands.
  const Case cases[] = {
      {"gif frame after a stray byte", gif + bytes({0}) + frame(40000 & 0xFFFF, 40000 & 0xFFFF, 2), 40000, 40000,
       40000, 40000},
      {"gif frame whose code size SDL_image refuses is passed over", gif + frame(9000, 9000, 13) + frame(20, 10, 2),
       20, 10, 9000, 9000},
      {"gif frame without pixels is passed over", gif + frame(0, 9000, 2) + frame(20, 10, 2), 20, 10, 20, 10},
      {"gif graphic control extension whose first block is empty",
       gif + bytes({'!', 0xF9, 0, 3, ',', 1, 1, 0}) + frame(20, 10, 2), 20, 10, 20, 10},
      {"gif screen larger than its frame", "GIF89a" + bytes({0x10, 0x27, 0x10, 0x27, 0, 0, 0}) + frame(20, 10, 2),
       20, 10, 10000, 10000},
      {"pnm comment ended by a carriage return", "P6\n#c\r4097 4096\n1 1\n255\n", 4097, 4096, 4097, 4096},
      {"pnm with form feeds", "P6\f4097\v4096\n255\n", 4097, 4096, 4097, 4096},
      {"tiff sizes as signed shorts", tiff(entry(256, 8, 4097) + entry(257, 8, 4096), 2), 4097, 4096, 4097, 4096},
      {"tiff width given twice", tiff(entry(256, 3, 4097) + entry(257, 3, 4096) + entry(256, 3, 1), 3), 4097, 4096,
       4097, 4096},
      {"tiff tiles larger than the picture",
       tiff(entry(256, 3, 16) + entry(257, 3, 16) + entry(322, 3, 4112) + entry(323, 3, 4096), 4), 16, 16, 4112,
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureHeader header = headerOf(c.data);
    ASSERT_TRUE(header.size.has_value());
    EXPECT_EQ(header.size->width, c.width);
    EXPECT_EQ(header.size->height, c.height);
    ASSERT_TRUE(header.bound().has_value());
    EXPECT_EQ(header.bound()->width, c.boundWidth);
    EXPECT_EQ(header.bound()->height, c.boundHeight);
  }
  // A size type whose value lies elsewhere in the file settles nothing.
  EXPECT_FALSE(headerOf(tiff(bytes({0, 1, 16, 0, 1, 0, 0, 0, 0x40, 0, 0, 0}) + entry(257, 3, 4), 2)).size);
}

TEST(PictureHeaderTest, ChecksThePixelCount) {
  // A count equal to the limit passes; one more column, 4097 × 4096, is refused.
  EXPECT_TRUE(checkPictureSize(4096, 4096, 4096 * 4096).has_value());
  EXPECT_EQ(checkPictureSize(4097, 4096, 4096 * 4096).error().message, "picture too large: 4097 × 4096");
  EXPECT_EQ(checkPictureSize(0, 10, 100).error().message, "picture has no pixels: 0 × 10");
  // The product is 2^80, whose low 64 bits are zero, so a wrapped multiplication would look small
  // enough to pass.
  EXPECT_FALSE(checkPictureSize(int64_t{1} << 40, int64_t{1} << 40, 100).has_value());
}

}  // namespace
}  // namespace orvanta
