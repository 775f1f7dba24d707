/*
 * Checks that `writeQRToFile` produces a correct picture and treats the file system with care, and
 * that `qrFileExists` sees whatever lies at a path. The picture is compared pixel by pixel with
 * the encoder's own modules and then scanned back to the content. The failure tests match the
 * exact error text and look at the disk afterwards, where neither a new file nor a changed old one
 * may be found. Each test works in its own temporary directory.
 */
#include "qr/qr_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "qr/qr_encode.h"
#include "qr/testing/qr_test_support.h"
#include "testing/scoped_file_size_limit.h"
#include "testing/scoped_umask.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using namespace std::string_literals;

using orvanta::testing::ScopedUmask;

// The span borrows the string's memory, so the string must outlive it and stay unchanged
// meanwhile.
std::span<const uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Uses `lstat` so that a dangling link counts as present; `stat` would follow it and report
// nothing there.
bool existsNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(WriteQRToFile, WritesA256PixelPaletteCodeOfTheContent) {
  // Fixes the umask so that the mode check below does not depend on the caller's environment: 0644
  // & ~022 is still 0644.
  ScopedUmask umask(022);
  TempDir dir;
  const std::string contents[] = {
      "https://example.com/angebot?id=42",
      "Grüße aus Köln – 10 € Rabatt",
      "0123456789012345678901234567890123456789",
      "bin\0ary\xff\x01"s,
      std::string(300, 'q') + "end",
  };
  int n = 0;
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    // Each content gets its own name, since `writeQRToFile` refuses a path that already exists.
    const std::string path = dir.file("qr-" + std::to_string(n++) + ".png");
    CaptureStderr();
    const Status written = writeQRToFile(path, content);
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_TRUE(written) << written.error().message;

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const std::string png = slurp(path);
    // A PNG starts with an 8-byte signature and a 4-byte chunk length, so the type "IHDR" stands
    // at offset 12. Width and height take offsets 16 to 23, which puts the bit depth at 24 and the
    // colour type at 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png[24], 1) << "bit depth";
    EXPECT_EQ(png[25], 3) << "colour type: palette";
    auto image = decodePng(asBytes(png));
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->width, 256);
    ASSERT_EQ(image->height, 256);

    // Every pixel is black or white after the module it falls on, quiet zone included.
    const qrtest::ModuleGrid grid = qrtest::encoderModules(content);
    // The grid counts the quiet zone, four modules on either side, so a size of 8 or less would
    // mean that there is no symbol.
    ASSERT_GT(grid.size, 8);
    int wrong = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        // The same scaling as in `encodeQrPng`, but without subtracting the quiet zone, because
        // this grid already contains it.
        const uint8_t expected = grid.at(y * grid.size / 256, x * grid.size / 256) ? 0 : 255;
        const uint8_t* p = &image->pixels[(static_cast<size_t>(y) * 256 + x) * 4];
        if (p[0] != expected || p[1] != expected || p[2] != expected || p[3] != 255) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);

    // Scanning proves that the bytes survive as they are, the embedded NUL and the invalid UTF-8
    // included.
    EXPECT_THAT(qrtest::scanQrCodes(*image), ElementsAre(content));
  }
}

TEST(WriteQRToFile, LevelMCapacityBoundsTheContent) {
  // Version 40 at level M holds 2331 bytes; level L would take 2953, level Q only 1663.
  TempDir dir;
  EXPECT_TRUE(writeQRToFile(dir.file("max.png"), std::string(2331, 'x')));
  const Status over = writeQRToFile(dir.file("over.png"), std::string(2332, 'x'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "content too long to encode");
  // Encoding fails before the file is created, so nothing may be left at the path.
  EXPECT_FALSE(existsNoFollow(dir.file("over.png")));
}

TEST(WriteQRToFile, ReportsContentsItCannotEncode) {
  struct Case {
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {std::string(5000, 'x'), "content too long to encode"},
      {"", "no data to encode"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Both cases can share one path, because neither may create a file there.
    const std::string path = dir.file("qr.png");
    const Status written = writeQRToFile(path, c.content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.error);
    EXPECT_FALSE(existsNoFollow(path));
  }
}

TEST(WriteQRToFile, NeverReplacesOrWritesThroughWhatIsAtThePath) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  const std::string target = dir.write("target", "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("link-to-file.png").c_str()), 0);
  // Creating a file through this link would bring "absent" into being, which the last check of the
  // test would notice.
  ASSERT_EQ(::symlink(dir.file("absent").c_str(), dir.file("dangling.png").c_str()), 0);
  const std::string existing = dir.write("existing.png", "old content");
  const Case cases[] = {
      {"existing file", existing, "file exists"},
      {"link to a file", dir.file("link-to-file.png"), "file exists"},
      {"dangling link", dir.file("dangling.png"), "file exists"},
      {"missing directory", dir.file("missing/qr.png"), "no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status written = writeQRToFile(c.path, "https://example.com");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "open " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(slurp(existing), "old content");
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_FALSE(existsNoFollow(dir.file("absent")));
}

using orvanta::testing::ScopedFileSizeLimit;

TEST(WriteQRToFile, RemovesAFileItCouldNotWriteCompletely) {
  TempDir dir;
  const std::string content = std::string(400, 'z') + "0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string path = dir.file("qr.png");
  constexpr rlim_t kLimit = 512;  // below the PNG
  // The PNG must be more than twice the limit, so that the write begins and then fails partway.
  ASSERT_GT(encodeQrPng(content).value().size(), 2 * kLimit);
  Status written;
  {
    // The limit is confined to this block, so the checks below run without it; the result is
    // declared outside to outlive the block.
    ScopedFileSizeLimit limit(kLimit);
    written = writeQRToFile(path, content);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "write " + path + ": file too large");
  EXPECT_FALSE(existsNoFollow(path));
}

TEST(QrFileExists, CountsAnythingAtThePath) {
  TempDir dir;
  ASSERT_EQ(::symlink(dir.file("absent").c_str(), dir.file("dangling").c_str()), 0);
  EXPECT_TRUE(qrFileExists(dir.write("file", "x")));
  EXPECT_TRUE(qrFileExists(dir.file("dangling")));
  EXPECT_TRUE(qrFileExists(dir.path()));
  EXPECT_FALSE(qrFileExists(dir.file("absent")));
  // The parent directory is missing here as well, which must read as absence.
  EXPECT_FALSE(qrFileExists(dir.file("absent/below")));
}

}  // namespace
}  // namespace orvanta
