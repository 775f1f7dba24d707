/*
 * Checks the PNG codec in both directions. The decoder is fed files that the helpers below
 * assemble from raw pixels with zlib alone, so a mistake shared by encoder and decoder cannot hide
 * there. Pixels first get their filter bytes from scanlines or adam7, then pngFile compresses and
 * wraps them. Encoder output is decoded again, and its bit depth and colour type are read straight
 * from the file, since the decoded pixels would not reveal them.
 */
#include "base/png_codec.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// ---- building PNG files chunk by chunk, independently of the codec under test ----

void appendU32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data only, while the checksum covers type and data, so crc32 runs twice
// with the first result carried into the second. An empty IEND therefore still takes 12 bytes: 4
// length, 4 type, 4 checksum.
std::string chunk(std::string_view type, std::string_view data) {
  std::string out;
  appendU32(out, static_cast<uint32_t>(data.size()));
  out += type;
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  appendU32(out, static_cast<uint32_t>(crc));
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The two fixed zeros are the compression and filter methods, the only values PNG defines. The
// data is 13 bytes long, with the bit depth at offset 8 and the colour type at 9, which the
// encoder tests rely on.
std::string header(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace = 0) {
  std::string data;
  appendU32(data, width);
  appendU32(data, height);
  data += bytes({bitDepth, colorType, 0, 0, interlace});
  return chunk("IHDR", data);
}

// Prefixes every raw row with filter type 0.
std::string scanlines(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out += '\0' + row;
  return out;
}

// The Adam7 pass order of an image with `bytesPerPixel`-byte pixels given row by row.
std::string adam7(int width, int height, int bytesPerPixel, const std::vector<std::string>& rows) {
  // Each pass is first column, first row, column step, row step.
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string out;
  for (const auto& [x0, y0, dx, dy] : passes) {
    // A pass without columns must add nothing, yet the row loop would still write its filter
    // bytes: at width 3 the second pass starts at column 4. A pass without rows ends by itself.
    // The 3x3 image 1 to 9 comes out as 1, 3, 7 9, 2, 8, 4 5 6, with a filter byte before each
    // group.
    if (x0 >= width) continue;
    for (int y = y0; y < height; y += dy) {
      out += '\0';
      for (int x = x0; x < width; x += dx) out += rows[y].substr(x * bytesPerPixel, bytesPerPixel);
    }
  }
  return out;
}

std::string compressed(const std::string& raw) {
  // compressBound gives the worst case; compress2 overwrites size with the length really used, and
  // the resize drops the rest so that no stray zeros enter IDAT.
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  out.resize(size);
  return out;
}

// The extra chunks land between IHDR and IDAT, where PLTE and tRNS have to stand, in the order
// given, as PLTE must precede tRNS.
std::string pngFile(const std::string& ihdr, const std::vector<std::string>& extraChunks, const std::string& raw) {
  std::string file = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + ihdr;
  for (const auto& c : extraChunks) file += c;
  return file + chunk("IDAT", compressed(raw)) + chunk("IEND", "");
}

std::span<const uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<uint8_t> rgba(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// ---- decoding ----

struct DecodeCase {
  const char* name;
  std::string file;
  int width;
  int height;
  std::vector<uint8_t> pixels;
};

TEST(DecodePng, ExpandsEveryColourTypeToRgba8) {
  // Short samples are stretched to the full range: 0x3C holds the 4-bit values 3 and 12, and times
  // 17 they give 0x33 and 0xCC. Of 16-bit samples only the upper byte remains. The palette byte
  // 0b00011000 reads from the top as indices 0, 1, 2 and two spare bits; tRNS has just two
  // entries, so the third colour stays opaque.
  const std::vector<DecodeCase> cases = {
      {"grey 1 bit", pngFile(header(3, 1, 1, 0), {}, scanlines({bytes({0b10100000})})), 3, 1,
       rgba({255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255})},
      {"grey 4 bit", pngFile(header(2, 1, 4, 0), {}, scanlines({bytes({0x3C})})), 2, 1,
       rgba({0x33, 0x33, 0x33, 255, 0xCC, 0xCC, 0xCC, 255})},
      {"grey 8 bit with transparent value",
       pngFile(header(2, 1, 8, 0), {chunk("tRNS", bytes({0, 0x40}))}, scanlines({bytes({0x40, 0x80})})), 2, 1,
       rgba({0x40, 0x40, 0x40, 0, 0x80, 0x80, 0x80, 255})},
      {"grey and alpha 16 bit", pngFile(header(1, 1, 16, 4), {}, scanlines({bytes({0x12, 0x34, 0x80, 0xFF})})), 1, 1,
       rgba({0x12, 0x12, 0x12, 0x80})},
      {"RGB 8 bit", pngFile(header(2, 2, 8, 2), {}, scanlines({bytes({1, 2, 3, 4, 5, 6}), bytes({7, 8, 9, 10, 11, 12})})),
       2, 2, rgba({1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255})},
      {"RGB 16 bit with transparent colour",
       pngFile(header(2, 1, 16, 2), {chunk("tRNS", bytes({1, 2, 3, 4, 5, 6}))},
               scanlines({bytes({1, 2, 3, 4, 5, 6, 0xAB, 0xFF, 0xCD, 0x00, 0xEF, 0x80})})),
       2, 1, rgba({1, 3, 5, 0, 0xAB, 0xCD, 0xEF, 255})},
      {"RGBA 8 bit stays unpremultiplied", pngFile(header(1, 1, 8, 6), {}, scanlines({bytes({200, 100, 50, 40})})), 1, 1,
       rgba({200, 100, 50, 40})},
      {"palette 2 bit with partial transparency",
       pngFile(header(3, 1, 2, 3),
               {chunk("PLTE", bytes({10, 20, 30, 40, 50, 60, 70, 80, 90})), chunk("tRNS", bytes({0, 128}))},
               scanlines({bytes({0b00011000})})),
       3, 1, rgba({10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255})},
      {"interlaced grey 8 bit", pngFile(header(3, 3, 8, 0, 1), {},
                                        adam7(3, 3, 1, {bytes({1, 2, 3}), bytes({4, 5, 6}), bytes({7, 8, 9})})),
       3, 3, rgba({1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255, 7, 7, 7, 255,
                   8, 8, 8, 255, 9, 9, 9, 255})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodePng(asBytes(c.file));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->pixels, c.pixels);
  }
}

TEST(DecodePng, RejectsBrokenInput) {
  const std::string good = pngFile(header(2, 1, 8, 0), {}, scanlines({bytes({1, 2})}));
  std::string badCrc = good;
  // Offset 29 is 8 signature bytes, 8 of length and type and 13 of data.
  badCrc[29] ^= 0x01;  // first checksum byte of IHDR
  const std::string noData = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}) + header(2, 1, 8, 0) +
                             chunk("IEND", "");
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // exact text, or "" for any text starting with "png: "
  };
  // Cutting 20 bytes removes the 12-byte IEND, the IDAT checksum and the last 4 compressed bytes.
  // The oversized image carries no scanlines, so its expected message depends on the header alone.
  const std::vector<Case> cases = {
      {"empty", "", "png: invalid format: not a PNG file"},
      {"other format", "GIF89a\x01\x00\x01\x00", "png: invalid format: not a PNG file"},
      {"signature only", good.substr(0, 8), "png: unexpected EOF"},
      {"cut in the image data", good.substr(0, good.size() - 20), ""},
      {"damaged header checksum", badCrc, ""},
      {"no image data", noData, ""},
      {"too many pixels", pngFile(header(100000, 100000, 1, 0), {}, ""), "png: image of 100000x100000 pixels is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodePng(asBytes(c.file));
    ASSERT_FALSE(image);
    if (c.error.empty()) {
      EXPECT_TRUE(image.error().message.starts_with("png: ")) << image.error().message;
    } else {
      EXPECT_EQ(image.error().message, c.error);
    }
  }
}

// ---- encoding ----

uint8_t ihdrByte(const std::string& png, size_t offset) { return static_cast<uint8_t>(png.at(8 + 8 + offset)); }

TEST(EncodePngPalette, RoundTripsWithSmallestBitDepth) {
  struct Case {
    size_t colours;
    int bitDepth;
  };
  // Palette sizes at the edges of a depth: 2 colours still fit 1 bit but 3 need 2, and 16 fit 4
  // bits but 17 need 8.
  for (const auto& c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{16, 4}, Case{17, 8}, Case{256, 8}}) {
    SCOPED_TRACE(c.colours);
    std::vector<RgbColor> palette;
    for (size_t i = 0; i < c.colours; ++i) {
      // Red alone tells all entries apart, so a wrong index cannot pass as the right colour; i * 7
      // simply wraps at 256.
      palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    }
    const int width = 11, height = 5;  // rows that do not end on a byte boundary
    std::vector<uint8_t> indices;
    // The step of 5 shares no factor with the palette sizes here, so palettes of up to 17 colours
    // have every index used within the 55 pixels.
    for (int i = 0; i < width * height; ++i) indices.push_back(static_cast<uint8_t>((i * 5 + 3) % c.colours));

    auto png = encodePngPalette(width, height, indices, palette);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(ihdrByte(*png, 8), c.bitDepth);
    EXPECT_EQ(ihdrByte(*png, 9), 3);  // colour type: palette
    auto image = decodePng(asBytes(*png));
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    for (size_t i = 0; i < indices.size(); ++i) {
      const RgbColor& colour = palette[indices[i]];
      ASSERT_EQ(std::vector<uint8_t>(image->pixels.begin() + i * 4, image->pixels.begin() + i * 4 + 4),
                rgba({colour.red, colour.green, colour.blue, 255}))
          << "pixel " << i;
    }
  }
}

TEST(EncodePngRgb, RoundTripsRowsWithPadding) {
  const int width = 3, height = 2, stride = 13;
  std::vector<uint8_t> rgb(stride * height, 0xEE);  // padding bytes must not show up
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * 3; ++i) rgb[y * stride + i] = static_cast<uint8_t>(y * 40 + i);
  }
  // Passes 22 of the 26 bytes: the last row comes without its 4 padding bytes, which the encoder
  // has to accept, as stride * (height - 1) plus one row of 9 bytes holds every pixel.
  auto png = encodePngRgb(width, height, std::span(rgb).first(stride + width * 3), stride);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(ihdrByte(*png, 8), 8);
  EXPECT_EQ(ihdrByte(*png, 9), 2);  // colour type: RGB
  auto image = decodePng(asBytes(*png));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->pixels, rgba({0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 40, 41, 42, 255, 43, 44, 45, 255, 46, 47, 48,
                                 255}));
}

TEST(EncodePng, RejectsInconsistentInput) {
  const std::vector<RgbColor> two = {{255, 255, 255}, {0, 0, 0}};
  const std::vector<uint8_t> four = {0, 1, 1, 0};
  const std::vector<uint8_t> rgb(12, 0);
  struct Case {
    const char* name;
    Result<std::string> result;
    std::string error;
  };
  // The calls run while this table is built; the loop only inspects their stored results. A row of
  // 2 RGB pixels needs 6 bytes, so stride 5 is short, and two such rows need 12, so 11 do not
  // suffice. With two colours the last valid index is 1.
  const std::vector<Case> cases = {
      {"zero width", encodePngPalette(0, 4, {}, two), "png: invalid image size 0x4"},
      {"negative height", encodePngRgb(2, -1, rgb, 6), "png: invalid image size 2x-1"},
      {"empty palette", encodePngPalette(2, 2, four, {}), "png: palette of 0 colours, expected 1 to 256"},
      {"index count", encodePngPalette(3, 2, four, two), "png: 4 palette indices for 3x2 pixels"},
      {"index outside palette", encodePngPalette(2, 2, std::vector<uint8_t>{0, 1, 2, 0}, two),
       "png: palette index 2 out of range"},
      {"stride below a row", encodePngRgb(2, 2, rgb, 5), "png: stride 5 too small for rows of 2 pixels"},
      {"data too short", encodePngRgb(2, 2, std::span(rgb).first(11), 6), "png: 11 bytes too few for 2x2 pixels with stride 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().message, c.error);
  }
}

}  // namespace
}  // namespace orvanta
