/*
 * Checks the overlay filter text in two ways: by comparing strings, and by letting a real mpv draw
 * the overlay. The string tests cover the classic form for plain paths and the escaped,
 * length-prefixed form for others. The mpv test draws a red PNG with an awkward file name over a
 * blue video, then samples pixels inside and around the place where the overlay belongs.
 */
#include "video/vf_fallback.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/process.h"
#include "testing/temp_dir.h"
#include "video/testing/video_test_support.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;
using videotest::Rgba;
using ::testing::StartsWith;

TEST(QrOverlayFilterText, KeepsTheClassicTextForPlainPaths) {
  EXPECT_EQ(qrOverlayFilterText("/tmp/qr-a1.png", 135),
            "lavfi=\"movie='/tmp/qr-a1.png'[qr];[qr]scale=135:135[qr_s];[in][qr_s]overlay=main_w-overlay_w-main_w*0.05:"
            "main_h-overlay_h-main_h*0.05\"");
  EXPECT_EQ(qrOverlayFilterText("/tmp/Grüße_2024/qr-item-3.png", 64),
            "lavfi=\"movie='/tmp/Grüße_2024/qr-item-3.png'[qr];[qr]scale=64:64[qr_s];[in][qr_s]overlay=main_w-overlay_w-"
            "main_w*0.05:main_h-overlay_h-main_h*0.05\"");
}

TEST(QrOverlayFilterText, EscapesOtherPathsTwiceInsideLengthPrefixedQuoting) {
  // The quote becomes \' at the option level; the graph level then escapes both of those
  // characters, which gives three backslashes and the quote.
  EXPECT_EQ(qrOverlayFilterText("/tmp/qr-it's.png", 135),
            "lavfi=%159%movie=filename=/tmp/qr-it\\\\\\'s.png:format_name=png_pipe[qr];[qr]scale=135:135[qr_s];[in]"
            "[qr_s]overlay=main_w-overlay_w-main_w*0.05:main_h-overlay_h-main_h*0.05");
  // The length prefix counts the bytes of everything after it.
  for (const char* path : {"/tmp/qr-a b.png", "/tmp/qr-x,y.png", "/tmp/qr-\"%5%\".png", "/tmp/ä:ö.png"}) {
    const std::string text = qrOverlayFilterText(path, 64);
    ASSERT_THAT(text, StartsWith("lavfi=%")) << path;
    // The prefix "lavfi=%" is 7 bytes long, so the search starts at the first digit and finds the
    // "%" that closes the length, even when the path holds "%5%" itself.
    const size_t end = text.find('%', 7);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(std::stoul(text.substr(7, end - 7)), text.size() - end - 1) << text;
  }
}

// Plays the first frame of a blue video through the filter into a PNG and returns it.
RgbaImage filteredFrame(const TempDir& dir, const std::string& video, const std::string& filter) {
  const std::string out = dir.file("frames");
  auto result = runProcess({"mpv", "--no-config", "--no-audio", "--vo=image", "--vo-image-format=png",
                            "--vo-image-outdir=" + out, "--frames=1", "--vf=" + filter, video},
                           {.stdoutMode = ChildOutput::Capture, .stderrMode = ChildOutput::Capture,
                            .timeout = std::chrono::seconds(60)});
  // A failure here does not end the test, because ASSERT cannot be used in a function that returns
  // a value. If no frame was written, the caller gets an empty picture.
  EXPECT_TRUE(result && result->exitCode == 0)
      << (result ? result->capturedStdout + result->capturedStderr : result.error().message);
  return videotest::readPng(out + "/00000001.png");
}

TEST(QrOverlayFilterText, MpvDrawsTheRightFileWhateverTheIdentifierHolds) {
  if (!videotest::havePrograms({"mpv", "ffmpeg"})) GTEST_SKIP() << "mpv or ffmpeg not installed";
  TempDir dir;
  const std::string video = dir.file("blue.mp4");
  ASSERT_TRUE(videotest::makeColourVideo(video, "blue"));
  const Rgba red{255, 0, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  // Most of these hold characters with a meaning to a parser on the way: quotes, separators,
  // brackets, a length prefix, or blanks that would be trimmed unless escaped.
  const std::string identifiers[] = {
      "a1",
      "it's",
      "a,b;c",
      "[x][y]",
      "say \"hi\"",
      "k:v=w",
      "a%d",  // an image-sequence pattern: qr-a0.png holds a decoy
      "back\\slash \\'",
      "x'[qr];[qr]drawbox=c=green:t=fill[qr",
      "%3%abc\",vf-clr=,x",
      " ends in blank ",
      "line\nbreak",
  };
  for (const std::string& id : identifiers) {
    SCOPED_TRACE(id);
    const std::string png = dir.file("qr-" + id + ".png");
    ASSERT_TRUE(videotest::writeRgbaPng(png, 16, 16, [&](int, int) { return red; }));
    // The decoy is green, so reading "qr-a%d.png" as a pattern would fail the red checks below
    // instead of passing unnoticed.
    ASSERT_TRUE(videotest::writeRgbaPng(dir.file("qr-a0.png"), 16, 16, [](int, int) { return Rgba{0, 255, 0, 255}; }));

    const RgbaImage frame = filteredFrame(dir, video, qrOverlayFilterText(png, 32));
    // The size must be checked before any pixel is read, since pixelAt does not check its
    // coordinates and the picture may be empty.
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 240);
    // 32 × 32 at x = 320 - 32 - 16 = 272, y = 240 - 32 - 12 = 196.
    for (auto [x, y] : {std::pair{274, 198}, std::pair{288, 212}, std::pair{301, 225}}) {
      EXPECT_TRUE(videotest::near(videotest::pixelAt(frame, x, y), red))
          << "overlay at " << x << "," << y << ": " << videotest::colourText(videotest::pixelAt(frame, x, y));
    }
    // Left of the overlay, above it, the centre of the video, and the margin between the overlay
    // and the bottom-right corner.
    for (auto [x, y] : {std::pair{268, 212}, std::pair{288, 192}, std::pair{160, 120}, std::pair{310, 232}}) {
      EXPECT_TRUE(videotest::near(videotest::pixelAt(frame, x, y), blue))
          << "video at " << x << "," << y << ": " << videotest::colourText(videotest::pixelAt(frame, x, y));
    }
    // Each run writes the same file name, so a frame left behind could pass for the output of a
    // later run that failed.
    std::filesystem::remove_all(dir.file("frames"));
  }
}

}  // namespace
}  // namespace orvanta
