/*
 * Exercises decodePicture, readPictureSize, decodedSizeFor and fileIdentityOf end to end on files
 * written to a fresh directory. Good pictures are produced by the test writers, SDL or by hand,
 * decoded, and checked for size, colour, alpha and orientation. Headers that declare huge sizes
 * are assembled byte by byte, so the limits can be tested without large files. Other tests feed
 * damaged or unsupported files, decode from several threads at once, and measure memory through
 * the resident set or SDL's allocations.
 */
#include "picture/picture_decode.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "display/draw.h"
#include "display/sdl_handles.h"
#include "picture/picture_upload.h"
#include "picture/testing/picture_test_files.h"
#include "picture/testing/sdl_allocation_recorder.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using orvanta::testing::JpegColours;
using orvanta::testing::PixelFunction;
using orvanta::testing::TempDir;
using orvanta::testing::writeJpeg;
using orvanta::testing::writePng;

using Rgba = std::array<uint8_t, 4>;

// The colour is captured by value, so the returned function may outlive the argument.
PixelFunction solid(Rgba colour) {
  return [colour](int, int) { return colour; };
}

// A one-pixel black and white checkerboard.
Rgba checker(int x, int y) {
  // (0, 0) is white, (1, 0) and (0, 1) are black.
  uint8_t level = (x + y) % 2 == 0 ? 255 : 0;
  return {level, level, level, 255};
}

// The straight RGBA colour of the decoded pixel at (x, y), whatever the picture's order.
Rgba pixelAt(const DecodedPicture& picture, int x, int y) {
  // Rows are packed, so pixel (x, y) starts at 4 · (y · width + x); the cast keeps the product
  // from being computed in int.
  const uint8_t* p = picture.pixels.data() + 4 * (static_cast<size_t>(y) * picture.width + x);
  // In memory a Bgra pixel is blue, green, red, alpha, so red is read from byte 2 and blue from
  // byte 0.
  if (picture.order == PixelOrder::Bgra) return {p[2], p[1], p[0], p[3]};
  return {p[0], p[1], p[2], p[3]};
}

// Uploads `picture` as the player does and draws it over a screen of its own size with SDL's
// software renderer; returns the frame as RGBA bytes.
std::vector<uint8_t> drawnFrame(const DecodedPicture& picture) {
  // RGBA32 is SDL's name for the byte order R, G, B, A on either endianness, so the frame can be
  // read byte by byte.
  SurfacePtr screen(SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(screen.get());
  std::vector<uint8_t> frame(static_cast<size_t>(picture.width) * picture.height * 4);
  {
    // The inner scope releases the uploaded texture before the renderer it belongs to is
    // destroyed.
    auto texture = uploadPicture(renderer, picture);
    EXPECT_TRUE(texture) << texture.error().message;
    SDL_Rect all{0, 0, picture.width, picture.height};
    if (texture) drawItemTexture(renderer, texture->get(), all, Orientation::Upright);
    // The pitch of width · 4 packs the rows, which is what the size of `frame` and frameAt rely
    // on.
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, frame.data(), picture.width * 4);
  }
  SDL_DestroyRenderer(renderer);
  return frame;
}

// Like pixelAt, but for a frame from drawnFrame, whose bytes are in RGBA order whatever the
// picture's order was.
Rgba frameAt(const std::vector<uint8_t>& frame, int width, int x, int y) {
  const uint8_t* p = frame.data() + 4 * (static_cast<size_t>(y) * width + x);
  return {p[0], p[1], p[2], p[3]};
}

// Whether two colours differ by at most `tolerance` in every channel.
bool near(Rgba a, Rgba b, int tolerance) {
  // The channels are promoted to int before the subtraction, so 100 − 101 is −1 and does not wrap
  // to 255.
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

// A PNG chunk: length, type, data and checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
  std::string chunk;
  // PNG stores its numbers with the highest byte first.
  auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((v >> shift) & 0xFF);
  };
  put32(static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  chunk += body;
  // The checksum covers type and data but not the length, hence the separate `body`.
  put32(static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return chunk;
}

// The start of an 8-bit RGBA PNG of any declared size: its header and its first row of
// transparent pixels, cut off there.
std::string pngFirstRowOnly(uint32_t width, uint32_t height, uint8_t interlace) {
  std::string header;
  // Width and height come first in the header, four bytes each with the highest first.
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
  }
  // Bit depth 8, colour type 6 (RGBA), then compression and filter method 0 and the interlace
  // method.
  header += std::string{8, 6, 0, 0, static_cast<char>(interlace)};
  // A PNG row has one filter byte before its pixels: a width of 30000 gives 120001 bytes, all zero
  // and so quickly compressed.
  std::string row(size_t{width} * 4 + 1, '\0');
  // compress needs room for the worst case up front; `length` goes in as that room and comes out
  // as the bytes written, to which the string is then cut.
  std::string compressed(::compressBound(static_cast<uLong>(row.size())), '\0');
  uLongf length = compressed.size();
  ::compress(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
  compressed.resize(length);
  // The signature needs its explicit length of 8. There is no IEND chunk, so the file ends after
  // its first row.
  return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed);
}

// The largest resident set so far, in KiB; reset first where the kernel allows it.
long peakResidentKiB() {
  // This only reads the mark; the caller has to reset it beforehand. Linux gives `ru_maxrss` in
  // KiB.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The texture limit of 2048 lies above both screen sides, so with this target the screen decides
// the size.
constexpr DecodeTarget kPiScreen{1920, 1080, 2048, 2048, PixelOrder::Bgra};

// Fields of test headers.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low half goes first: 4097, or 0x1001, becomes 01 10 00 00.
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be32(uint32_t v) { return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

// The 36-byte GIF: a 1 × 1 screen with two colours, a stray byte, then a frame of `width` ×
// `height` with one block of LZW data, and the trailer.
std::string gifWithStrayByte(uint32_t width, uint32_t height) {
  // 13 bytes of signature and screen descriptor and 6 of colour table; with the stray byte, 10
  // bytes of frame descriptor and 6 at the end that makes 36.
  std::string gif = "GIF89a" + le16(1) + le16(1) + std::string("\x80\0\0", 3) + std::string("\0\0\0\xFF\xFF\xFF", 6);
  gif += '\0';
  // The frame's left and top are two 16-bit zeros, written here as one 32-bit zero.
  gif += "," + le32(0) + le16(width) + le16(height) + std::string(1, '\0');
  gif += std::string("\x02\x02\x4C\x01\x00;", 6);
  return gif;
}

// The most SDL_image may take in one allocation for a picture within the limits.
constexpr size_t kLargestAllocation = static_cast<size_t>(kWholeDecodeMaxPixels) * 4 + 4096;

// Pins decodedSizeFor to literal numbers; the decoding tests then use it for the sizes they
// expect.
TEST(DecodedSizeTest, FillsTheScreenInItsBestOrientationWithoutEnlarging) {
  struct Case {
    double width, height;
    DecodeTarget target;
    int expectedWidth, expectedHeight;
  };
  // 4000 × 3000 fits upright at min(0.48, 0.36) = 0.36 and turned at 0.27; the larger one gives
  // 1440 × 1080. On the 2560 × 1440 screen 2049 × 10 would fit unscaled, but the texture limit
  // makes it 2048 wide, and 9.995 rounds to 10. 100000 × 1 is scaled by 0.0192, so its height
  // rounds to 0 and is raised to 1. A picture without sides gives 1 × 1 before any division.
  const Case cases[] = {
      {4000, 3000, kPiScreen, 1440, 1080},
      {1000, 500, kPiScreen, 1000, 500},
      {300, 200, kPiScreen, 300, 200},
      {2049, 10, kPiScreen, 1920, 9},
      {2049, 10, {2560, 1440, 2048, 2048, PixelOrder::Bgra}, 2048, 10},
      {10, 5000, kPiScreen, 4, 1920},  // fits the screen turned, 1080 × 1920
      {4000, 3000, {1920, 1080, 1024, 1024, PixelOrder::Bgra}, 1024, 768},
      {4000, 3000, {1920, 1080, 0, 0, PixelOrder::Bgra}, 1440, 1080},
      {100000, 1, kPiScreen, 1920, 1},
      {0, 0, kPiScreen, 1, 1},
  };
  for (const Case& c : cases) {
    PixelSize size = decodedSizeFor(c.width, c.height, c.target);
    EXPECT_EQ(size.width, c.expectedWidth) << c.width << " x " << c.height;
    EXPECT_EQ(size.height, c.expectedHeight) << c.width << " x " << c.height;
  }
}

// Pictures written to a fresh directory.
class PictureDecodeTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Besides size and colour, this checks that SDL accepts the pixels as a texture in both byte
// orders.
TEST_F(PictureDecodeTest, DecodesJpegAndPngToTextureSizes) {
  // Nothing is drawn on this surface, so its size does not matter: the renderer is there to create
  // textures.
  SurfacePtr screen(SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(screen.get());
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  struct Case {
    int width, height;
  };
  // Two large shrinks, one of them turned (10 × 5000 becomes 4 × 1920), a very flat picture, and
  // one that keeps its size.
  for (Case c : {Case{4000, 3000}, Case{2049, 10}, Case{10, 5000}, Case{300, 200}}) {
    for (bool jpeg : {true, false}) {
      const std::string path = dir_.file(jpeg ? "picture.jpg" : "picture.png");
      const Rgba colour{200, 40, 90, 255};
      if (jpeg) {
        writeJpeg(path, c.width, c.height, solid(colour));
      } else {
        writePng(path, c.width, c.height, solid(colour), testing::PngInterlace::None, 1);
      }
      // Both orders are decoded from the same file, so a mix-up of red and blue in one of them
      // shows against the same colour.
      for (PixelOrder order : {PixelOrder::Bgra, PixelOrder::Rgba}) {
        SCOPED_TRACE(::testing::Message() << path << " " << c.width << " x " << c.height
                                          << (order == PixelOrder::Bgra ? " BGRA" : " RGBA"));
        DecodeTarget target = kPiScreen;
        target.order = order;
        auto picture = decodePicture(path, target);
        ASSERT_TRUE(picture.has_value()) << picture.error().message;
        PixelSize expected = decodedSizeFor(c.width, c.height, target);
        EXPECT_EQ(picture->width, expected.width);
        EXPECT_EQ(picture->height, expected.height);
        EXPECT_EQ(picture->sourceSize.W, c.width);
        EXPECT_EQ(picture->sourceSize.H, c.height);
        // Packed rows, without padding: SDL_UpdateTexture below is given width · 4 as the pitch.
        EXPECT_EQ(picture->byteSize(), static_cast<size_t>(picture->width) * picture->height * 4);
        EXPECT_FALSE(picture->hasAlpha);
        // JPEG is lossy, so the colour at the centre may be off by a few levels.
        EXPECT_TRUE(near(pixelAt(*picture, picture->width / 2, picture->height / 2), colour, 6));

        // SDL names these formats from the highest byte of a 32-bit value down, so on a
        // little-endian machine the bytes in memory run the other way.
        Uint32 format = order == PixelOrder::Bgra ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
        TexturePtr texture(
            SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STATIC, picture->width, picture->height));
        ASSERT_NE(texture, nullptr) << SDL_GetError();
        EXPECT_EQ(SDL_UpdateTexture(texture.get(), nullptr, picture->pixels.data(), picture->width * 4), 0);
      }
    }
  }
  SDL_DestroyRenderer(renderer);
}

// Each file is 48 × 32 and is decoded for a 24 × 16 screen, so every kind also passes through a
// shrink by half.
TEST_F(PictureDecodeTest, DecodesEveryKindOfPixel) {
  const Rgba colour{200, 40, 90, 255};
  const Rgba translucent{200, 40, 90, 100};
  // `write` gets the path and creates the file there; `expected` is the straight RGBA colour after
  // decoding.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
    Rgba expected;
    bool hasAlpha;
  };
  // The grey JPEG is expected at 40, the green value of `colour`; a weighted luminance would be
  // about 94. The translucent PNGs must keep their colour next to alpha 100, which premultiplied
  // pixels would not.
  const Case cases[] = {
      {"rgb.jpg", [&](const std::string& p) { writeJpeg(p, 48, 32, solid(colour)); }, colour, false},
      {"grey.jpg", [&](const std::string& p) { writeJpeg(p, 48, 32, solid(colour), {JpegColours::Grey, testing::JpegScans::Sequential, "", 95}); },
       {40, 40, 40, 255}, false},
      {"cmyk.jpg", [&](const std::string& p) { writeJpeg(p, 48, 32, solid(colour), {JpegColours::Cmyk, testing::JpegScans::Sequential, "", 95}); }, colour,
       false},
      {"progressive.jpg",
       [&](const std::string& p) {
         writeJpeg(p, 48, 32, solid(colour), {JpegColours::Rgb, testing::JpegScans::Progressive, "", 95});
       },
       colour, false},
      {"translucent.png", [&](const std::string& p) { writePng(p, 48, 32, solid(translucent)); }, translucent, true},
      {"interlaced.png",
       [&](const std::string& p) { writePng(p, 48, 32, solid(translucent), testing::PngInterlace::Adam7); },
       translucent, true},
      {"picture.bmp",
       [&](const std::string& p) {
         // A 24-bit surface has no alpha channel, so the saved BMP must decode as opaque.
         SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 48, 32, 24, SDL_PIXELFORMAT_RGB24));
         SDL_FillRect(surface.get(), nullptr, SDL_MapRGB(surface->format, colour[0], colour[1], colour[2]));
         SDL_SaveBMP(surface.get(), p.c_str());
       },
       colour, false},
      {"picture.ppm",
       [&](const std::string& p) {
         // The comment line makes the header reader skip text between the magic and the sizes.
         std::string data = "P6\n# by hand\n48 32\n255\n";
         // Three raw bytes per pixel follow the header, 48 · 32 · 3 = 4608 in all. The explicit
         // char conversions are needed because braces do not allow narrowing.
         for (int i = 0; i < 48 * 32; ++i) data.append({char(colour[0]), char(colour[1]), char(colour[2])});
         std::ofstream(p, std::ios::binary) << data;
       },
       colour, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.file(c.name);
    c.write(path);
    for (PixelOrder order : {PixelOrder::Bgra, PixelOrder::Rgba}) {
      SCOPED_TRACE(::testing::Message() << c.name << (order == PixelOrder::Bgra ? " BGRA" : " RGBA"));
      // Texture limits of 0 mean none, so the screen alone sets the scale of 0.5.
      auto picture = decodePicture(path, {24, 16, 0, 0, order});
      ASSERT_TRUE(picture.has_value()) << picture.error().message;
      EXPECT_EQ(picture->width, 24);
      EXPECT_EQ(picture->height, 16);
      EXPECT_EQ(picture->order, order);
      EXPECT_EQ(picture->hasAlpha, c.hasAlpha);
      // The centre of a single-coloured picture, where neither scaling nor edges change the
      // colour.
      Rgba got = pixelAt(*picture, 12, 8);
      EXPECT_TRUE(near(got, c.expected, 6)) << int(got[0]) << " " << int(got[1]) << " " << int(got[2]) << " "
                                            << int(got[3]);
    }
  }
}

// Each of the eight EXIF orientations is written into the same stored picture, and the corners are
// compared after turning.
TEST_F(PictureDecodeTest, TurnsJpegsByTheirExifOrientation) {
  // Stored 64 × 32 with four quadrants: red, green / blue, yellow.
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, yellow{255, 255, 0, 255};
  // The borders at x = 32 and y = 16 lie on 8-pixel block boundaries, so no DCT block holds two
  // colours.
  auto quadrants = [&](int x, int y) { return y < 16 ? (x < 32 ? red : green) : (x < 32 ? blue : yellow); };
  struct Case {
    int orientation;
    Rgba topLeft, topRight, bottomLeft, bottomRight;
  };
  // The colours at the corners as shown. Orientation 6 turns the stored picture clockwise by a
  // quarter: its bottom-left blue comes to the top left, its top-left red to the top right.
  const Case cases[] = {
      {1, red, green, blue, yellow},  {2, green, red, yellow, blue}, {3, yellow, blue, green, red},
      {4, blue, yellow, red, green},  {5, red, blue, green, yellow}, {6, blue, red, yellow, green},
      {7, yellow, green, blue, red},  {8, green, yellow, red, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = dir_.file("turned.jpg");
    // Even orientations are written big-endian and odd ones little-endian, so both byte orders are
    // read, with turned and unturned pictures in each.
    testing::ExifEndian endian = c.orientation % 2 == 0 ? testing::ExifEndian::Big : testing::ExifEndian::Little;
    writeJpeg(path, 64, 32, quadrants, {.app1 = testing::exifWithOrientation(c.orientation, endian)});
    // Orientations 5 to 8 swap the sides, so 64 × 32 is shown as 32 × 64.
    const bool turned = c.orientation >= 5;
    auto size = readPictureSize(path);
    ASSERT_TRUE(size.has_value()) << size.error().message;
    EXPECT_EQ(size->W, turned ? 32 : 64);
    EXPECT_EQ(size->H, turned ? 64 : 32);

    // The picture is smaller than the screen either way round, so its size is changed by the turn
    // alone.
    auto picture = decodePicture(path, kPiScreen);
    ASSERT_TRUE(picture.has_value()) << picture.error().message;
    ASSERT_EQ(picture->width, turned ? 32 : 64);
    ASSERT_EQ(picture->height, turned ? 64 : 32);
    EXPECT_EQ(picture->sourceSize.W, picture->width);
    // Read back through the drawn frame, so the texture's format is checked as well.
    const int w = picture->width;
    const int h = picture->height;
    std::vector<uint8_t> frame = drawnFrame(*picture);
    // The samples are at the middle of each quadrant, (16, 8) for the top left of a 64 × 32
    // picture. That keeps them away from the borders, where JPEG blends colours; the wide
    // tolerance still tells the four colours apart.
    EXPECT_TRUE(near(frameAt(frame, w, w / 4, h / 4), c.topLeft, 40));
    EXPECT_TRUE(near(frameAt(frame, w, 3 * w / 4, h / 4), c.topRight, 40));
    EXPECT_TRUE(near(frameAt(frame, w, w / 4, 3 * h / 4), c.bottomLeft, 40));
    EXPECT_TRUE(near(frameAt(frame, w, 3 * w / 4, 3 * h / 4), c.bottomRight, 40));
  }
}

// The finest pattern there is shows whether the shrink averages. Taking every third pixel would
// keep pure black and white, while an average must come out near 128.
TEST_F(PictureDecodeTest, ShrinksAFineCheckerboardToEvenGrey) {
  const std::string path = dir_.file("checker.png");
  writePng(path, 900, 600, checker);
  auto picture = decodePicture(path, {300, 200, 0, 0, PixelOrder::Rgba});
  ASSERT_TRUE(picture.has_value()) << picture.error().message;
  ASSERT_EQ(picture->width, 300);
  ASSERT_EQ(picture->height, 200);
  // Every output pixel is checked, the edges included. The fourth byte is alpha and is left out.
  for (size_t i = 0; i < picture->pixels.size(); i += 4) {
    for (int channel = 0; channel < 3; ++channel) {
      ASSERT_GE(picture->pixels[i + channel], 120) << i / 4;
      ASSERT_LE(picture->pixels[i + channel], 136) << i / 4;
    }
  }
}

TEST_F(PictureDecodeTest, HugePngsStayInBoundedMemory) {
  // Declared far beyond what is decoded: refused from the header alone.
  for (uint8_t interlace : {0, 1}) {
    // The file holds only one row, so a decoder that got past the header would fail with another
    // message. 900 million pixels are above the limits of both the row-by-row and the whole
    // decode.
    const std::string path = dir_.write("huge.png", pngFirstRowOnly(30000, 30000, interlace));
    auto size = readPictureSize(path);
    ASSERT_FALSE(size.has_value());
    EXPECT_THAT(size.error().message, HasSubstr("picture too large: 30000 × 30000"));
    auto picture = decodePicture(path, kPiScreen);
    ASSERT_FALSE(picture.has_value());
    EXPECT_THAT(picture.error().message, HasSubstr("picture too large: 30000 × 30000"));
  }
  // Interlaced ones are decoded whole, so their limit is lower.
  auto interlaced = decodePicture(dir_.write("interlaced.png", pngFirstRowOnly(5000, 5000, 1)), kPiScreen);
  // 25 million pixels are above kWholeDecodeMaxPixels (16,777,216) but far below
  // kStreamDecodeMaxPixels (268,435,456), so it is the interlacing that gets this one refused.
  ASSERT_FALSE(interlaced.has_value());
  EXPECT_THAT(interlaced.error().message, HasSubstr("picture too large: 5000 × 5000"));

  // 6000 × 6000 RGBA would take 137 MiB whole; row by row it takes the screen-size output.
  const std::string path = dir_.file("large.png");
  // 36 million pixels would be too many for a whole decode, so this picture passes only because it
  // is decoded row by row.
  writePng(path, 6000, 6000, solid({0, 0, 0, 0}), testing::PngInterlace::None, 1);
  // On Linux, writing 5 here resets the process's peak resident set. The temporary stream is
  // flushed and closed at the end of the statement, before the mark is read. If the file cannot be
  // opened, the write does nothing.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = peakResidentKiB();
  auto picture = decodePicture(path, kPiScreen);
  const long growth = peakResidentKiB() - before;
  ASSERT_TRUE(picture.has_value()) << picture.error().message;
  // A square is limited by the shorter screen side: 1080 / 6000 = 0.18.
  EXPECT_EQ(picture->width, 1080);
  EXPECT_EQ(picture->height, 1080);
  EXPECT_TRUE(picture->hasAlpha);
  // The bound lies below the 137 MiB of the whole picture, so holding all rows at once would break
  // it.
  EXPECT_LT(growth, 100 * 1024) << "KiB";
}

TEST_F(PictureDecodeTest, RefusesWholeDecodesTooLargeBeforeDecoding) {
  // A GIF whose screen declares 10000 × 10000 and holds nothing else.
  std::string gif = "GIF89a";
  // 10 27 is 10000 with the low byte first. The braces build the string byte by byte, zeros
  // included, where a plain literal would end at the first zero.
  gif += std::string{0x10, 0x27, 0x10, 0x27, 0, 0, 0};
  const std::string path = dir_.write("huge.gif", gif);
  // Measuring and decoding must refuse the file alike: both sniff the header first.
  for (bool decode : {false, true}) {
    std::string message = decode ? decodePicture(path, kPiScreen).error().message : readPictureSize(path).error().message;
    EXPECT_THAT(message, HasSubstr("picture too large: 10000 × 10000"));
  }
}

// GIFs on which SDL_image 2.6 writes past its decoder's state (found by fuzzing): a frame of LZW
// code size 0, and an LZW table whose entries loop. giflib decodes them within its bounds: each
// is refused or decoded, and the run under AddressSanitizer sees no stray write.
TEST_F(PictureDecodeTest, GifsThatBreakSdlImageAreDecodedSafely) {
  // The length is given because the data contains zero bytes, at which a plain literal would end.
  // The same holds for the next string.
  const std::string codeSizeZero(
      "\x47\x49\x46\x38\x39\x61\x05\x00\x03\x00\xF0\x00\x00\x00\xFF\x00\x3C\x73\x76\x67\xF9\x04\x01\x00"
      "\x02\x01\x00\x2C\x00\x00\x00\x67\xF9\x04\x01\x00\x01\x00\x02\x01\x00\x2C\x00\x21\xF9\x04\x01\x00"
      "\xF3\x0F\x00\x00\x01\x00\x2C\x00\x00\x2F\x15\x00\x03\x00\x00\x02\x00\x02\x00\x03\x00\x00\x02\xEC"
      "\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC"
      "\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\x00\x02"
      "\x00\x80\x00\x00\x01\x00\x00\x00\x01\x00\x2C\x00\x00\x00\x15\x00\x03\x00\x00\x02\x00\x02\x00\x03"
      "\x00\x00\x02\x00\x02\x00\x80\x00\x00\xFF",
      154);
  const std::string loopingTable(
      "\x47\x49\x46\x38\x39\x61\x04\x00\x00\x00\xF0\xFF\x00\xFF\xFF\x00\x00\x00\x00\x00\x00\x21\xF9\x04"
      "\x00\x00\x00\x00\x00\x21\xFF\x0B\x4E\x45\x54\x53\x43\x41\x50\x45\x32\x2E\x30\x03\x01\x00\x00\x00"
      "\x2C\x00\x00\x00\x00\x00\x04\x7A\x00\x04\x02\x04\x80\x70\xF6\xDE\x06\xFB\xFF\x00\xD8\xFF\x00\x00"
      "\x47\x49\x46\x38\x39\x61\x05\x2B\x00\x03\x00\xF0\x00\x00\x00\xFF\x00\x00\x00\x00\x21\xF9\x0C\x01"
      "\x00\x00\x01\x01\x2C\x00\x00\x00\x00\x00\x20\x2C\x3C\x73\x76\x00\x2B\x02\x84\x50\xFE\x3B\x14\xFE"
      "\x2F\x2F\x2F\x2F\x07\x3E\x0F\x00\x0F\x00\x07\x00\x00\x00\x02\x04\x8C\x0F\x87\x51\x3B\x0F\x00",
      143);
  for (const auto& [name, gif] : {std::pair{"zero.gif", codeSizeZero}, {"loop.gif", loopingTable}}) {
    SCOPED_TRACE(name);
    auto decoded = decodePicture(dir_.write(name, gif), kPiScreen);
    // Either outcome is accepted. A decoded picture must have a buffer that matches its sides, and
    // a refusal must come from the GIF path's own wording.
    if (decoded) {
      EXPECT_EQ(decoded->pixels.size(), size_t(decoded->width) * size_t(decoded->height) * 4);
    } else {
      EXPECT_THAT(decoded.error().message, HasSubstr("not a picture"));
    }
  }
}

// Formats SDL_image would recognise but whose decoders are not made for hostile bytes are refused
// before any decoder sees them, among them a fuzzer's XPM that overflows SDL_image's heap.
TEST_F(PictureDecodeTest, FormatsThePlayerDoesNotShowAreRefused) {
  // The literal is split before "ab" because a hex escape takes every hex digit that follows and
  // would swallow the two letters.
  const std::string wideCodeXpm(
      "/* XPM */\nst\x00\nic char *x[] = {\n\"3 2 2 1000\",\n\"b c Non0\",\n\"b c None\",\n\"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xDF\xFF\xFF@\xFF\xFF\xFF\xFF\xFF\xFF\xFF" "ab<svga\",\n\"b\"ab\"};\n\x07\x00\x07\x01",
      135);
  // A well-formed XPM, to show that the format itself is refused and not only damaged files.
  const std::string goodXpm = "/* XPM */\nstatic char *a[] = {\n\"3 2 1 1\",\n\"x c #FF0000\",\n\"xxx\",\n\"xxx\"};\n";
  struct Case {
    const char* name;
    std::string data;
  };
  // The XCF, LBM and ICO entries are only the starts of such files, enough for their signatures;
  // explicit lengths keep the zero bytes.
  const Case cases[] = {
      {"wide-code.xpm", wideCodeXpm},
      {"good.xpm", goodXpm},
      {"a.xcf", std::string("gimp xcf v001\0\0\0\x03\0\0\0\x02\0\0\0\0", 26)},
      {"a.lbm", std::string("FORM\0\0\0\x30ILBMBMHD\0\0\0\x14\0\x03\0\x02", 24)},
      {"a.ico", std::string("\0\0\x01\0\x01\0\x03\x02\0\0\x01\0\x20\0", 14)},
      {"text.txt", "just some words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write(c.name, c.data);
    auto picture = decodePicture(path, kPiScreen);
    ASSERT_FALSE(picture.has_value());
    // "unknown format" distinguishes a refusal by signature from an error raised inside a decoder.
    EXPECT_THAT(picture.error().message, HasSubstr("not a picture: unknown format"));
    EXPECT_FALSE(readPictureSize(path).has_value());
  }
}

// Every format decoded whole, declaring one size just over the limit, some the way only a reader
// that follows SDL_image sees: each is refused, and SDL_image never gets the memory.
TEST_F(PictureDecodeTest, PicturesDecodedWholeNeverTakeMoreThanTheLimit) {
  // 4097 × 4096 is 16,781,312 pixels, one column of 4096 over the limit; 4096 × 4096 would just
  // fit. The other formats use the same size where they can.
  const std::string gif = gifWithStrayByte(4097, 4096);
  // Catches a zero byte lost from one of the literals, which would shift all fields after it.
  ASSERT_EQ(gif.size(), 36u);
  // A 14-byte file header with the pixel offset 54, then a 40-byte info header with the sides, one
  // plane and 24 bits per pixel; the rest of it is zero. No pixels follow.
  const std::string bmp = "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(4097) + le32(4096) + le16(1) +
                          le16(24) + std::string(24, '\0');
  // The extended WebP header stores each canvas side minus one in 24 bits, so 4096 and 4095 stand
  // for 4097 × 4096. The extra zero is the third byte.
  const std::string webp = std::string("RIFF\0\0\0\0WEBPVP8X", 16) + le32(10) + le32(0) + le16(4096) + '\0' +
                           le16(4095) + '\0';
  // A directory at offset 8 with two entries, tag 256 for the width and 257 for the height. `type`
  // selects how the value is stored: 4 is an unsigned 32-bit number, 8 a signed 16-bit one.
  auto tiff = [](uint32_t type, uint32_t width, uint32_t height) {
    return std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(type) + le32(1) + le32(width) +
           le16(257) + le16(type) + le32(1) + le32(height);
  };
  // The image itself is only 16 × 16, but tags 322 and 323 declare tiles of 4112 × 4096. The tile
  // is what would have to be held in memory, so its size must be the one that is checked and named
  // in the message.
  std::string tiled = std::string("II*\0", 4) + le32(8) + le16(4);
  for (auto [tag, value] : {std::pair{256, 16}, {257, 16}, {322, 4112}, {323, 4096}}) {
    tiled += le16(tag) + le16(3) + le32(1) + le32(value);
  }
  // An 18-byte header: type 2 is uncompressed true colour, the sides follow at offset 12, then 32
  // bits per pixel and 8 bits of alpha.
  const std::string tga = std::string("\0\0\x02", 3) + std::string(9, '\0') + le16(4097) + le16(4096) + "\x20\x08";
  // PCX gives the first and last column and row, both inclusive: 0 to 4096 and 0 to 4095 make 4097
  // × 4096.
  std::string pcx = std::string("\x0A\x05\x01\x08", 4) + le16(0) + le16(0) + le16(4096) + le16(4095);
  // Three planes and 4098 bytes per line, since PCX lines have an even length; the padding fills
  // the header to 128 bytes.
  pcx += std::string(53, '\0') + "\x03" + le16(4098) + std::string(60, '\0');
  struct Case {
    const char* name;
    std::string data;
    const char* message;
  };
  // In comment.ppm a carriage return ends the comment, so the size is 4097 × 4096; a reader that
  // waits for the line feed would take the 1 × 1 on the next line. The QOI entry adds its last
  // zero byte as a string of its own, since a literal would lose it. The SVG message is matched
  // without a size.
  const Case cases[] = {
      {"stray.gif", gif, "picture too large: 4097 × 4096"},
      {"large.bmp", bmp, "picture too large: 4097 × 4096"},
      {"large.webp", webp, "picture too large: 4097 × 4096"},
      {"large.tif", tiff(4, 4097, 4096), "picture too large: 4097 × 4096"},
      {"signed.tif", tiff(8, 4097, 4096), "picture too large: 4097 × 4096"},
      {"tiled.tif", tiled, "picture too large: 4112 × 4096"},
      {"large.tga", tga, "picture too large: 4097 × 4096"},
      {"large.ppm", "P6\n4097 4096\n255\n", "picture too large: 4097 × 4096"},
      {"comment.ppm", "P6\n#c\r4097 4096\n1 1\n255\n", "picture too large: 4097 × 4096"},
      {"large.qoi", "qoif" + be32(4097) + be32(4096) + "\x04" + std::string(1, '\0'), "picture too large: 4097 × 4096"},
      {"large.pcx", pcx, "picture too large: 4097 × 4096"},
      {"interlaced.png", pngFirstRowOnly(4097, 4096, 1), "picture too large: 4097 × 4096"},
      // No header reader: bounded while SDL_image decodes.
      {"large.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4097" height="4096"></svg>)",
       "picture too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write(c.name, c.data);
    // A new recorder for each case, created after the file is written and just before the decode,
    // so the figure belongs to this case.
    testing::SdlAllocationRecorder allocations;
    auto picture = decodePicture(path, kPiScreen);
    ASSERT_FALSE(picture.has_value());
    EXPECT_THAT(picture.error().message, HasSubstr(c.message));
    // Tight enough to matter: a surface of 4097 × 4096 at 4 bytes per pixel takes 67,125,248
    // bytes, while the bound is 67,112,960.
    EXPECT_LE(allocations.largest(), kLargestAllocation);
  }
}

// Covers the ways readPictureSize finds a size: the JPEG and PNG libraries, the header reader for
// BMP, and a decode for SVG.
TEST_F(PictureDecodeTest, ReadsSizesFromHeadersOrByDecoding) {
  writeJpeg(dir_.file("a.jpg"), 40, 30, solid({1, 2, 3, 255}));
  writePng(dir_.file("a.png"), 41, 31, solid({1, 2, 3, 255}));
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 42, 32, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_SaveBMP(surface.get(), dir_.file("a.bmp").c_str());
  // SVG has no header reader: its size comes from decoding it.
  dir_.write("a.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"></svg>)");
  struct Case {
    const char* name;
    double width, height;
  };
  // Each file has sides of its own, so a size taken from the wrong one would be noticed.
  for (Case c : {Case{"a.jpg", 40, 30}, Case{"a.png", 41, 31}, Case{"a.bmp", 42, 32}, Case{"a.svg", 3, 2}}) {
    auto size = readPictureSize(dir_.file(c.name));
    ASSERT_TRUE(size.has_value()) << size.error().message;
    EXPECT_EQ(size->W, c.width) << c.name;
    EXPECT_EQ(size->H, c.height) << c.name;
  }
}

// Each kind of bad file must give an error that names its path, whether it fails on opening, on
// sniffing or inside a decoder.
TEST_F(PictureDecodeTest, BadFilesAreErrorsNeverCrashes) {
  const std::string jpegPath = dir_.file("good.jpg");
  writeJpeg(jpegPath, 256, 256, checker);
  const std::string jpeg = testing::slurp(jpegPath);
  const std::string pngPath = dir_.file("good.png");
  writePng(pngPath, 256, 256, checker);
  const std::string png = testing::slurp(pngPath);
  // Opening a FIFO for reading normally blocks until a writer appears, so this also checks that
  // the decoder does not hang on one.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);

  std::string corruptJpeg = jpeg;
  // The first 20 bytes stay intact, so the file is still recognised as a JPEG and the failure has
  // to come from libjpeg.
  for (size_t i = 20; i < 400 && i < corruptJpeg.size(); ++i) corruptJpeg[i] = static_cast<char>(0xFF ^ i);
  std::string corruptPng = png;
  corruptPng[40] ^= 0x55;  // inside the first data chunk: its checksum no longer matches

  // The name ends in .jpg but the content decides the format, so this must be refused as no
  // picture.
  dir_.write("text.jpg", "this is no picture");
  dir_.write("empty.png", "");
  dir_.write("corrupt.jpg", corruptJpeg);
  dir_.write("corrupt.png", corruptPng);
  // A PNG cut in half has to be an error, unlike a cut JPEG, which may still decode.
  dir_.write("cut.png", png.substr(0, png.size() / 2));
  // A JPEG start followed by a hole: larger than any picture file is allowed to be.
  ASSERT_EQ(::truncate(dir_.write("huge.jpg", jpeg.substr(0, 100)).c_str(), kPictureFileMaxBytes + 1), 0);
  struct Case {
    const char* name;
    const char* message;
  };
  // The messages show which stage refused the file: opening it, recognising its format, or the
  // JPEG or PNG library, whose errors carry a prefix.
  const Case cases[] = {
      {"missing.jpg", "no such file"}, {"text.jpg", "not a picture"},       {"empty.png", "not a picture"},
      {"fifo", "not a regular file"},  {"corrupt.jpg", "jpeg: "},           {"corrupt.png", "png: "},
      {"cut.png", "png: "},            {"", "not a regular file"},        {"huge.jpg", "file too large"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.file(c.name);
    auto picture = decodePicture(path, kPiScreen);
    ASSERT_FALSE(picture.has_value()) << c.name;
    EXPECT_THAT(picture.error().message, HasSubstr(c.message));
    // The path has to be in the message whichever stage failed.
    EXPECT_THAT(picture.error().message, HasSubstr(path));
  }
  for (const char* name : {"missing.jpg", "text.jpg", "fifo"}) EXPECT_FALSE(readPictureSize(dir_.file(name)).has_value());

  // A JPEG cut short decodes with grey where its data ends, or fails; never more than that.
  for (size_t length : {jpeg.size() / 2, size_t{200}, size_t{3}}) {
    auto picture = decodePicture(dir_.write("cut.jpg", jpeg.substr(0, length)), kPiScreen);
    // A refusal passes as well. If a picture comes back, it must have the full width from the
    // header, since 256 × 256 fits the screen unscaled.
    if (picture) {
      EXPECT_EQ(picture->width, 256);
    }
  }
}

// Mixes JPEG and PNG, which are read as streams, with BMP, which is decoded whole, so both routes
// overlap in time.
TEST_F(PictureDecodeTest, DecodesFromSeveralThreadsAtOnce) {
  writeJpeg(dir_.file("a.jpg"), 640, 480, checker);
  writePng(dir_.file("a.png"), 640, 480, checker);
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 24, SDL_PIXELFORMAT_RGB24));
  SDL_SaveBMP(surface.get(), dir_.file("a.bmp").c_str());
  std::vector<std::future<Result<DecodedPicture>>> results;
  // Twelve jobs, four for each file.
  for (int i = 0; i < 12; ++i) {
    const std::string path = dir_.file(std::array{"a.jpg", "a.png", "a.bmp"}[i % 3]);
    // launch::async gives each job a thread of its own; the default policy could run them one
    // after another in get(). The path is captured by value because it ends with the loop turn.
    results.push_back(std::async(std::launch::async, [path] { return decodePicture(path, {320, 240, 0, 0}); }));
  }
  std::vector<std::vector<uint8_t>> first(3);
  // The first three results serve as the reference for their file, and later ones must match byte
  // for byte: job 7 is compared with job 1, both from a.png.
  for (int i = 0; i < 12; ++i) {
    auto picture = results[i].get();
    ASSERT_TRUE(picture.has_value()) << picture.error().message;
    if (i < 3) first[i] = picture->pixels;
    EXPECT_EQ(picture->pixels, first[i % 3]);
  }
}

TEST_F(PictureDecodeTest, IdentifiesTheFileDecoded) {
  const std::string path = dir_.file("a.png");
  writePng(path, 8, 8, checker);
  auto picture = decodePicture(path, kPiScreen);
  ASSERT_TRUE(picture.has_value());
  auto identity = fileIdentityOf(path);
  ASSERT_TRUE(identity.has_value());
  // The identity kept with the pixels must equal one read afresh while the file is unchanged.
  EXPECT_EQ(picture->file, *identity);

  // Replaced under the same name by a picture of the same size.
  writePng(dir_.file("b.png"), 8, 8, checker);
  // rename puts the new file in place of the old one. Both existed side by side until then, so
  // their inodes differ even if size and modification time are the same.
  ASSERT_EQ(std::rename(dir_.file("b.png").c_str(), path.c_str()), 0);
  auto replaced = fileIdentityOf(path);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_FALSE(*replaced == *identity);
  // A missing file is an error, not an identity of zeros.
  EXPECT_FALSE(fileIdentityOf(dir_.file("missing")).has_value());
}

}  // namespace
}  // namespace orvanta
