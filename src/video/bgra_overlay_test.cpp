/*
 * Checks the overlay code from the choice of side and file name to the bytes, mode and kind of the
 * file on disk. The picture tests write a PNG into a fresh `TempDir`, run it through
 * `writePNGToBGRA` and read the result back with `slurp`. `positionColour` gives each source pixel
 * a colour that tells its place, and `bgraAt` undoes the channel order, so the sampling can be
 * checked pixel by pixel. The remaining tests cover what lies at the input or output path, such as
 * links, FIFOs and oversized files.
 */
#include "video/bgra_overlay.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "video/testing/video_test_support.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using videotest::Rgba;
using videotest::writeRgbaPng;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A colour that encodes a source position, so every sampled pixel tells where it came from.
Rgba positionColour(int x, int y) {
  // Red and green hold the low bytes of x and y, blue their next four bits each, so positions stay
  // distinct up to 4095: (295, 39) gives red 39, green 39, blue 1. Alpha 255 keeps premultiplying
  // from changing the channels.
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4)), 255};
}

// The BGRA pixel at (x, y) of a file of `side` pixels per row.
Rgba bgraAt(const std::string& bytes, int side, int x, int y) {
  const size_t offset = (static_cast<size_t>(y) * side + x) * 4;
  return {static_cast<uint8_t>(bytes[offset + 2]), static_cast<uint8_t>(bytes[offset + 1]),
          static_cast<uint8_t>(bytes[offset]), static_cast<uint8_t>(bytes[offset + 3])};
}

bool sameColour(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The side is an integer division, so 15 / 8 still gives 1 while 7 / 8 gives 0 and falls back to
// 64, as does the negative result for -80.
TEST(QrOverlaySize, IsTheSmallerSideOverEightOr64) {
  struct Case {
    int32_t width, height;
    int size;
  } cases[] = {
      {1920, 1080, 135}, {1080, 1920, 135}, {3840, 2160, 270}, {8, 8, 1},      {15, 800, 1},
      {7, 1080, 64},     {0, 1080, 64},     {1920, 0, 64},     {-80, 1080, 64}, {0, 0, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qrOverlaySize(c.width, c.height), c.size) << c.width << "x" << c.height;
  }
}

TEST(BgraPathFor, ReplacesOnlyAFinalLowerCasePng) {
  struct Case {
    const char* png;
    const char* bgra;
  } cases[] = {
      {"/tmp/qr-a1.png", "/tmp/qr-a1.bgra"},
      {"/tmp/qr-a1.PNG", "/tmp/qr-a1.PNG.bgra"},
      {"/tmp/qr-a1.Png", "/tmp/qr-a1.Png.bgra"},
      {"/tmp/qr.png.png", "/tmp/qr.png.bgra"},
      {"/tmp/qr-a1", "/tmp/qr-a1.bgra"},
      {"/tmp/x.png/qr", "/tmp/x.png/qr.bgra"},
      {"/tmp/qrpng", "/tmp/qrpng.bgra"},
      {".png", ".bgra"},
  };
  for (const Case& c : cases) EXPECT_EQ(bgraPathFor(c.png), c.bgra) << c.png;
}

// A 1920x1080 screen gives 1080 / 8 = 135, the picture's own side, so sampling maps each pixel
// onto itself and the file holds 135 * 135 * 4 = 72900 bytes.
TEST(WritePNGToBGRA, CopiesAnSBySPictureByteForByteInBgraOrder) {
  TempDir dir;
  const std::string png = dir.file("qr.png");
  ASSERT_TRUE(writeRgbaPng(png, 135, 135, positionColour));
  const std::string bgra = dir.file("qr.bgra");

  auto size = writePNGToBGRA(slurp(png), bgra, 1920, 1080);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, 135);
  const std::string bytes = slurp(bgra);
  ASSERT_EQ(bytes.size(), 72900u);
  // The explicit length is needed because the expected bytes contain NULs, at which a string built
  // from a bare literal would end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\xff", 4)) << "blue, green, red, alpha of (0,0)";
  EXPECT_EQ(bytes.substr(4, 4), std::string("\0\0\x01\xff", 4)) << "(1,0) has red 1";
  for (int y = 0; y < 135; ++y) {
    for (int x = 0; x < 135; ++x) {
      ASSERT_TRUE(sameColour(bgraAt(bytes, 135, x, y), positionColour(x, y))) << x << "," << y;
    }
  }
}

TEST(WritePNGToBGRA, SamplesOtherSizesByNearestNeighbour) {
  struct Case {
    int width, height;
    int32_t screenWidth, screenHeight;
    int size;
  } cases[] = {
      {200, 200, 1920, 1080, 135},  // down
      {100, 100, 1920, 1080, 135},  // up
      {300, 40, 0, 0, 64},          // not square, default size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TempDir dir;
    const std::string png = dir.file("qr.png");
    ASSERT_TRUE(writeRgbaPng(png, c.width, c.height, positionColour));
    auto size = writePNGToBGRA(slurp(png), dir.file("qr.bgra"), c.screenWidth, c.screenHeight);
    ASSERT_TRUE(size) << size.error().message;
    ASSERT_EQ(*size, c.size);
    const std::string bytes = slurp(dir.file("qr.bgra"));
    ASSERT_EQ(bytes.size(), 4u * c.size * c.size);
    for (int y = 0; y < c.size; ++y) {
      for (int x = 0; x < c.size; ++x) {
        // Repeats the floor division of the sampler for each axis on its own. In the 300x40 case,
        // pixel (63, 63) of 64 comes from column 63 * 300 / 64 = 295 and row 63 * 40 / 64 = 39.
        const Rgba expected = positionColour(x * c.width / c.size, y * c.height / c.size);
        ASSERT_TRUE(sameColour(bgraAt(bytes, c.size, x, y), expected)) << x << "," << y;
      }
    }
  }
}

TEST(WritePNGToBGRA, PremultipliesColoursByAlphaInSixteenBits) {
  // Red, green and blue carry the channel, alpha the alpha of each case; the expected value
  // is the upper byte of the 16-bit premultiplied channel (truncated, not rounded).
  struct Case {
    // Two cases pin down the arithmetic. With both values widened by 257, 4 at alpha 191 gives
    // 1028 * 49087 / 65535 = 769, whose upper byte is 3, where 4 * 191 / 255 in 8 bits would
    // truncate to 2. And 1 at alpha 128 gives 129, whose upper byte is 0, where rounding would
    // give 1.
    uint8_t channel, alpha, expected;
  } cases[] = {
      {200, 128, 100}, {255, 128, 128}, {4, 191, 3}, {1, 128, 0}, {255, 1, 1},
      {255, 0, 0},     {17, 255, 17},   {0, 77, 0},
  };
  const int n = static_cast<int>(std::size(cases));
  TempDir dir;
  const std::string png = dir.file("alpha.png");
  // Each of the eight columns carries one case and the rows are alike, so any row can be read
  // back. The 64x64 screen below gives a side of 8, which leaves the columns unsampled.
  ASSERT_TRUE(writeRgbaPng(png, 8, 8, [&](int x, int) {
    const Case& c = cases[x % n];
    return Rgba{c.channel, c.channel, c.channel, c.alpha};
  }));
  auto size = writePNGToBGRA(slurp(png), dir.file("alpha.bgra"), 64, 64);
  ASSERT_TRUE(size) << size.error().message;
  ASSERT_EQ(*size, 8);
  const std::string bytes = slurp(dir.file("alpha.bgra"));
  for (int x = 0; x < n; ++x) {
    const Case& c = cases[x];
    const Rgba got = bgraAt(bytes, 8, x, 5);
    EXPECT_TRUE(sameColour(got, Rgba{c.expected, c.expected, c.expected, c.alpha}))
        << int(c.channel) << " at alpha " << int(c.alpha) << " gave " << videotest::colourText(got);
  }
}

TEST(WritePNGToBGRA, TruncatesAnOldFileAndCreatesNewOnesWithMode0644) {
  TempDir dir;
  const std::string png = dir.file("qr.png");
  ASSERT_TRUE(writeRgbaPng(png, 16, 16, positionColour));
  // Longer than the 64 * 64 * 4 = 16384 bytes of the new overlay, so any leftover tail would show
  // in the size.
  const std::string old = dir.write("old.bgra", std::string(100000, 'x'));
  ASSERT_TRUE(writePNGToBGRA(slurp(png), old, 0, 0));
  EXPECT_EQ(slurp(old).size(), 4u * 64 * 64);

  // A fixed umask makes the mode check independent of the environment. It is restored before the
  // result is asserted, because a failing ASSERT returns from the test at once and would leave it
  // changed for later tests.
  const mode_t previous = ::umask(022);
  auto created = writePNGToBGRA(slurp(png), dir.file("new.bgra"), 0, 0);
  ::umask(previous);
  ASSERT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.bgra").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WritePNGToBGRA, ReplacesWhatIsPlantedAtThePathWithoutWritingThroughIt) {
  TempDir dir;
  const std::string png = dir.file("qr.png");
  ASSERT_TRUE(writeRgbaPng(png, 16, 16, positionColour));
  const std::string target = dir.write("precious", "keep me");
  struct Case {
    const char* name;
    // Returns void because the ASSERT macros need that; a failing one leaves just the lambda, not
    // the test.
    std::function<void(const std::string& path)> plant;
  } cases[] = {
      {"symbolic link", [&](const std::string& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }},
      {"hard link", [&](const std::string& path) { ASSERT_EQ(::link(target.c_str(), path.c_str()), 0); }},
      {"FIFO", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".bgra");
    c.plant(path);
    // A reader of the FIFO sees nothing arrive; the write never waits for it.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    auto size = writePNGToBGRA(slurp(png), path, 0, 0);
    ASSERT_TRUE(size) << size.error().message;
    struct stat st {};
    // `lstat` looks at the path itself; `stat` would follow a surviving symbolic link and report
    // its regular target.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A count of 1 shows that the path no longer shares its file with `target`, as the planted
    // hard link did.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(slurp(path).size(), 4u * 64 * 64);
    EXPECT_EQ(slurp(target), "keep me");
    if (reader >= 0) {
      char byte = 0;
      if (std::string(c.name) == "FIFO") {
        // The descriptor still refers to the old FIFO after the rename. Reading 0 bytes means end
        // of file: no data came and no writer has it open.
        EXPECT_EQ(::read(reader, &byte, 1), 0);
      }
      ::close(reader);
    }
  }
}

TEST(WritePNGToBGRA, ReportsUndecodableInputAndUnwritableOutput) {
  TempDir dir;
  const std::string good = dir.file("good.png");
  ASSERT_TRUE(writeRgbaPng(good, 16, 16, positionColour));

  auto undecodable = writePNGToBGRA("not a picture", dir.file("b.bgra"), 1920, 1080);
  ASSERT_FALSE(undecodable);
  EXPECT_THAT(undecodable.error().message, StartsWith("png: "));
  // Decoding comes before the file is replaced, so the bad input must not leave even an empty
  // file.
  EXPECT_NE(::access(dir.file("b.bgra").c_str(), F_OK), 0) << "nothing written for a bad PNG";

  auto unwritable = writePNGToBGRA(slurp(good), dir.file("no/such/dir/c.bgra"), 1920, 1080);
  ASSERT_FALSE(unwritable);
  EXPECT_THAT(unwritable.error().message, HasSubstr("no such file or directory"));
}

TEST(ReadQrPng, ReadsOnlyASmallRegularFileAndNeverBlocks) {
  TempDir dir;
  const std::string good = dir.file("good.png");
  ASSERT_TRUE(writeRgbaPng(good, 16, 16, positionColour));
  // The link leads to a readable PNG, so the refusal can come only from the link itself.
  ASSERT_EQ(::symlink(good.c_str(), dir.file("link.png").c_str()), 0);
  // No writer opens this FIFO, so a plain blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0666), 0);
  // Extending an empty file gives one byte more than the limit, 4194305, without writing 4 MiB of
  // content.
  ASSERT_EQ(::truncate(dir.write("huge.png", "").c_str(), static_cast<off_t>(kMaxQrPngBytes) + 1), 0);
  struct Case {
    const char* name;
    std::string error;  // empty: the file's content is read
    // Stays zero for the FIFO and the oversized file, whose errors are expected to carry no errno
    // code.
    std::errc code{};
  } cases[] = {
      {"good.png", ""},
      {"missing.png", "open " + dir.file("missing.png") + ": no such file or directory", std::errc::no_such_file_or_directory},
      {"link.png", "open " + dir.file("link.png") + ": too many levels of symbolic links", std::errc::too_many_symbolic_link_levels},
      {"fifo.png", "open " + dir.file("fifo.png") + ": not a regular file"},
      {"huge.png", "read " + dir.file("huge.png") + ": file larger than 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = readQrPng(dir.file(c.name));
    if (c.error.empty()) {
      ASSERT_TRUE(png) << png.error().message;
      EXPECT_EQ(*png, slurp(good));
    } else {
      ASSERT_FALSE(png);
      EXPECT_EQ(png.error().message, c.error);
      EXPECT_EQ(png.error().code, c.code);
    }
  }
}

}  // namespace
}  // namespace orvanta
