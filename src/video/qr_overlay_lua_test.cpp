// Runs mpv/qr_overlay.lua in the real mpv: without a video output for its input handling, and
// under Xvfb with a GPU output to see where and how the code appears on screen.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/process.h"
#include "testing/temp_dir.h"
#include "video/bgra_overlay.h"
#include "video/mpv_quoting.h"
#include "video/testing/video_test_support.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using videotest::Rgba;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The script's path comes from the build as a macro. The tests also look for this exact text in
// mpv's log, so it must be the path as mpv is given it.
const std::string kScript = ORVANTA_QR_OVERLAY_SCRIPT;

// The lines of an mpv log file that the script wrote at error, fatal or warning level.
std::vector<std::string> scriptProblems(const std::string& logFile) {
  std::vector<std::string> problems;
  std::istringstream in(slurp(logFile));
  for (std::string line; std::getline(in, line);) {
    // mpv's log file puts the level letter and then the module before each message. A script's
    // module name comes from its file name, so messages of mpv itself do not match.
    for (const char* level : {"[e][qr_overlay]", "[f][qr_overlay]", "[w][qr_overlay]"}) {
      if (line.find(level) != std::string::npos) problems.push_back(line);
    }
  }
  return problems;
}

// Runs mpv for two frames without a window and reads back what the script logged. A bad option or
// file must cost no more than the overlay: in each case mpv has to exit with 0, and a faulty one
// must leave exactly one problem line.
TEST(QrOverlayScript, ReadsItsOptionsAndFileWithoutErrors) {
  if (!videotest::havePrograms({"mpv", "ffmpeg"})) GTEST_SKIP() << "mpv or ffmpeg not installed";
  TempDir dir;
  const std::string video = dir.file("clip.mp4");
  ASSERT_TRUE(videotest::makeColourVideo(video, "black"));
  const std::string png = dir.file("qr.png");
  ASSERT_TRUE(videotest::writeQuarteredPng(png, 256));
  const std::string plain = dir.file("qr-a1.bgra");
  // The name looks like script options itself: unquoted, its comma would end the path and
  // "qr_overlay-size=1 …" would be read as a second option. Brackets, a space and an apostrophe
  // test the quoting further.
  const std::string unusual = dir.file("qr-x,qr_overlay-size=1 [it's].bgra");
  // For a 1920 × 1080 screen the code is 135 pixels wide and high, so the file holds 135 · 135 · 4
  // = 72900 bytes. The cases below must pass the same 135 as the size.
  ASSERT_TRUE(writePNGToBGRA(slurp(png), plain, 1920, 1080));
  ASSERT_TRUE(writePNGToBGRA(slurp(png), unusual, 1920, 1080));
  // Far fewer bytes than the 72900 a size of 135 calls for, so the script has to notice the
  // mismatch.
  const std::string shortFile = dir.write("short.bgra", std::string(100, '\0'));

  struct Case {
    const char* name;
    std::string path;
    std::string size;
    std::string problem;  // "" = none expected
  } cases[] = {
      {"plain path", plain, "135", ""},
      {"quoted path", unusual, "135", ""},
      {"no path", "", "135", ""},
      {"file of the wrong size", shortFile, "135", "holds 100 bytes, expected 72900 for 135x135 pixels"},
      {"size not whole", plain, "13.5", "qr_overlay-size must be a positive whole number"},
      {"missing file", dir.file("missing.bgra"), "135", "cannot open " + dir.file("missing.bgra")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir.file("mpv.log");
    // A log left by the case before could otherwise answer for a run that wrote none.
    std::filesystem::remove(log);
    auto result = runProcess({"mpv", "--no-config", "--no-audio", "--vo=null", "--frames=2", "--log-file=" + log,
                              "--script=" + kScript,
                              "--script-opts=qr_overlay-path=" + quoteMpvValue(c.path) + ",qr_overlay-size=" + c.size +
                                  ",qr_overlay-display=1",
                              video},
                             {.stdoutMode = ChildOutput::Discard, .stderrMode = ChildOutput::Discard,
                              .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(result && result->exitCode == 0);
    // Without this check a script that never loaded would pass the cases that expect no problems,
    // since it logs none.
    ASSERT_THAT(slurp(log), HasSubstr("[qr_overlay] loading file " + kScript)) << "the script was loaded";
    const std::vector<std::string> problems = scriptProblems(log);
    if (c.problem.empty()) {
      EXPECT_THAT(problems, IsEmpty());
    } else {
      // One fault, one line: a second message, such as a follow-up error from carrying on after
      // the first, fails the case too.
      ASSERT_EQ(problems.size(), 1u) << slurp(log);
      EXPECT_THAT(problems[0], HasSubstr(c.problem));
    }
  }
}

// The quarters of the code as the screen shows them.
struct Quarters {
  // The order matters: the cases fill these by position, row by row from the top left.
  Rgba topLeft, topRight, bottomLeft, bottomRight;
};

// In the upright code red is top left, green top right, blue bottom left and white bottom right.
// Four different colours make each quarter turn distinguishable.
const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
// The colour of the video, and so what must be seen just outside the code.
const Rgba kBlack{0, 0, 0, 255};

// A helper script that takes a window screenshot as soon as the overlay is shown at the
// expected place, after turning the video or telling the overlay an orientation once when asked
// to, as the player does over the IPC socket.
constexpr const char* kShotScript = R"(
local opts = { x = -1, y = -1, out = "", turn = -1, tell = -1 }
require("mp.options").read_options(opts, "qr_shot")
local turned = false
mp.register_script_message("qr_overlay-shown", function(orientation, x, y)
  mp.msg.info("shown: orientation " .. orientation .. " at " .. x .. "," .. y)
  if (opts.turn >= 0 or opts.tell >= 0) and not turned then
    turned = true
    if opts.turn >= 0 then
      mp.set_property_number("video-rotate", opts.turn)
    end
    if opts.tell >= 0 then
      mp.commandv("script-message", "qr_overlay-orientation", tostring(opts.tell))
    end
    return
  end
  if tonumber(x) == opts.x and tonumber(y) == opts.y then
    mp.command_native({"screenshot-to-file", opts.out, "window"})
    mp.command("quit")
  end
end)
mp.add_timeout(30, function()
  mp.msg.error("the overlay was not shown at the expected place")
  mp.command("quit 3")
end)
)";

// Plays a black clip on a virtual screen until the helper script sees the overlay reported at the
// expected place, takes a screenshot and quits. The pixels then show whether the code really is
// there and which way it is turned.
TEST(QrOverlayScript, ShowsTheCodeTurnedInTheViewersBottomRightCorner) {
  if (!videotest::havePrograms({"mpv", "ffmpeg"})) GTEST_SKIP() << "mpv or ffmpeg not installed";
  if (!videotest::havePrograms({"xvfb-run", "Xvfb", "xauth"})) GTEST_SKIP() << "Xvfb not installed";
  TempDir dir;
  const std::string video = dir.file("clip.mp4");
  ASSERT_TRUE(videotest::makeColourVideo(video, "black"));
  const std::string png = dir.file("qr.png");
  ASSERT_TRUE(videotest::writeQuarteredPng(png, 256));
  const std::string bgra = dir.file("qr.bgra");
  auto size = writePNGToBGRA(slurp(png), bgra, 320, 240);  // the Xvfb screen
  ASSERT_TRUE(size);
  // The expected places rest on this size: the right column is 320 - 30 - 16 = 274 and the lower
  // row 240 - 30 - 12 = 198, while left and top are the bare margins, 16 and 12.
  ASSERT_EQ(*size, 30);
  const std::string shot = dir.write("shot.lua", kShotScript);

  // On a 320 × 240 screen the margins are 16 and 12 pixels.
  struct Case {
    const char* name;
    // Decides corner and turn of the code. A screen turned clockwise by one quarter has its top
    // right corner at the viewer's bottom right, hence 274, 12 for orientation 1, with the code
    // turned back by a quarter: green, the upright top right, moves to the top left.
    int display;
    // Differs from the display orientation in the pre-rotated cases, which show that the code
    // follows the orientation and not the video's rotation.
    int rotate;  // the video's rotation at the start
    int turn;    // a rotation set while it plays, or -1
    int tell;    // an orientation told by script message while it plays, or -1
    int x, y;
    Quarters quarters;
  } cases[] = {
      {"orientation 0", 0, 0, -1, -1, 274, 198, {kRed, kGreen, kBlue, kWhite}},
      {"orientation 1", 1, 270, -1, -1, 274, 12, {kGreen, kWhite, kRed, kBlue}},
      {"orientation 2", 2, 180, -1, -1, 16, 12, {kWhite, kBlue, kGreen, kRed}},
      {"orientation 3", 3, 90, -1, -1, 16, 198, {kBlue, kRed, kWhite, kGreen}},
      {"pre-rotated video, orientation 1", 1, 0, -1, -1, 274, 12, {kGreen, kWhite, kRed, kBlue}},
      {"turned to orientation 3 while playing", 0, 0, 90, 3, 16, 198, {kBlue, kRed, kWhite, kGreen}},
      {"pre-rotated video told orientation 1 while playing", 0, 0, -1, 1, 274, 12, {kGreen, kWhite, kRed, kBlue}},
      {"pre-rotated video told orientation 0 while playing", 2, 0, -1, 0, 274, 198, {kRed, kGreen, kBlue, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file("screen.png");
    // Removed so that the screenshot read below cannot be that of the case before.
    std::filesystem::remove(out);
    const std::string log = dir.file("mpv.log");
    std::filesystem::remove(log);
    // The clip loops without end, so the helper script decides when mpv stops. Its own limit of 30
    // s comes well before the 90 s here, which leaves a readable log when the overlay never
    // reaches its place.
    auto result = runProcess(
        {"xvfb-run", "-a", "-s", "-screen 0 320x240x24", "mpv", "--no-config", "--no-audio", "--vo=gpu",
         "--gpu-context=x11egl", "--fullscreen", "--loop-file=inf", "--log-file=" + log,
         "--video-rotate=" + std::to_string(c.rotate), "--script=" + kScript, "--script=" + shot,
         "--script-opts=qr_overlay-path=" + bgra + ",qr_overlay-size=30,qr_overlay-display=" +
             std::to_string(c.display) + ",qr_shot-x=" + std::to_string(c.x) + ",qr_shot-y=" + std::to_string(c.y) +
             ",qr_shot-out=" + out + ",qr_shot-turn=" + std::to_string(c.turn) +
             ",qr_shot-tell=" + std::to_string(c.tell),
         video},
        {.stdoutMode = ChildOutput::Discard, .stderrMode = ChildOutput::Discard,
         .timeout = std::chrono::seconds(90)});
    // The helper script quits with 3 when its time runs out, so a code shown at the wrong place
    // fails here, before any pixel is looked at.
    ASSERT_TRUE(result && result->exitCode == 0) << slurp(log);
    EXPECT_THAT(scriptProblems(log), IsEmpty());

    const RgbaImage screen = videotest::readPng(out);
    // With a screenshot of the full screen size, pixel positions in the image are screen
    // positions, as the probes need.
    ASSERT_EQ(screen.width, 320) << slurp(log);
    ASSERT_EQ(screen.height, 240);
    const struct {
      const char* name;
      // Offsets from the code's top left corner. Each quarter is 15 pixels wide, 0 to 14 and 15 to
      // 29, so 7 and 22 are the middles, away from blended edges; -4 and 34 lie outside the code
      // but still on the screen.
      int dx, dy;
      Rgba colour;
    } probes[] = {
        {"top left", 7, 7, c.quarters.topLeft},          {"top right", 22, 7, c.quarters.topRight},
        {"bottom left", 7, 22, c.quarters.bottomLeft},   {"bottom right", 22, 22, c.quarters.bottomRight},
        {"left of the code", -4, 15, kBlack},            {"above the code", 15, -4, kBlack},
        {"right of the code", 34, 15, kBlack},           {"below the code", 15, 34, kBlack},
    };
    for (const auto& probe : probes) {
      // For orientation 0 the top right probe reads 274 + 22 = 296, 198 + 7 = 205 and expects
      // green.
      const Rgba got = videotest::pixelAt(screen, c.x + probe.dx, c.y + probe.dy);
      EXPECT_TRUE(videotest::near(got, probe.colour))
          << probe.name << " is " << videotest::colourText(got) << ", expected " << videotest::colourText(probe.colour);
    }
  }
}

}  // namespace
}  // namespace orvanta
