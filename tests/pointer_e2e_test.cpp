// The player on a real X server (Xvfb, SDL's x11 driver): the mouse pointer, which Xvfb puts in
// the middle of the screen, must not show over the slideshow. x11grab draws the pointer into its
// grabs, so a grab of a uniform picture has to come out uniform.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "player_process.h"
#include "x_screen.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Neither the black nor the white of an X pointer.
constexpr uint8_t kColour[3] = {60, 140, 200};

bool isPictureColour(const uint8_t* pixel) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(pixel[c] - kColour[c]) > 6) return false;
  }
  return true;
}

// The pixels of `frame` that are not the picture's colour: how many, and the box around them.
struct Strays {
  int count = 0;
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
};

Strays straysIn(const ScreenFrame& frame) {
  Strays s;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (isPictureColour(&frame.rgb[static_cast<size_t>((y * frame.width + x) * 3)])) continue;
      ++s.count;
      s.left = std::min(s.left, x);
      s.top = std::min(s.top, y);
      s.right = std::max(s.right, x);
      s.bottom = std::max(s.bottom, y);
    }
  }
  return s;
}

// Writes the screen-sized picture and the playlist into the sandbox; returns the player's
// arguments.
std::vector<std::string> writePlaylist(const Sandbox& sandbox, const std::string& playlist) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < kWidth * kHeight; ++i) rgb.insert(rgb.end(), std::begin(kColour), std::end(kColour));
  sandbox.writeData("playlist/colour.png", encodePngRgb(kWidth, kHeight, rgb, kWidth * 3).value());
  std::string path = sandbox.writeData("playlist/playlist.json", playlist);
  return {"-dir", sandbox.dataDir() + "/playlist", "-playlist", path};
}

// Starts the player on `screen`, waits until the picture fills the screen but for a few
// pixels (where a pointer would be), and returns a grab taken after that.
Result<ScreenFrame> grabShownPicture(const Sandbox& sandbox, const XScreen& screen,
                                     const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env) {
  env.emplace("SDL_VIDEODRIVER", "x11");
  env.emplace("DISPLAY", screen.display());
  env.emplace("ORVANTA_DISPLAY_DEBUG", "1");
  PlayerProcess player(sandbox, args, env);
  if (!player.waitForFileText(sandbox.tmpDir() + "/quovix-debug.log", "Render Bild", 60s)) {
    return fail("no picture shown: " + orvanta::testing::slurp(sandbox.stderrPath()));
  }
  Result<ScreenFrame> shown = fail("the picture never filled the screen");
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto frame = screen.grab();
    if (!frame) return frame;
    if (Strays s = straysIn(*frame); s.count < kWidth * kHeight / 10) {
      shown = screen.grab();
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  player.signal(SIGTERM);
  player.wait(30s);
  return shown;
}

void expectNoPointer(const ScreenFrame& frame) {
  Strays s = straysIn(frame);
  EXPECT_EQ(s.count, 0) << "something over the picture at x " << s.left << "-" << s.right << ", y " << s.top
                        << "-" << s.bottom;
}

TEST(PointerE2E, HiddenOverThePicture) {
  Sandbox sandbox;
  XScreen screen(sandbox, kWidth, kHeight);
  ASSERT_TRUE(screen.ok()) << screen.startError();
  auto args = writePlaylist(sandbox, R"({"duration": 600, "items": [{"fileName": "colour.png"}]})");
  auto frame = grabShownPicture(sandbox, screen, args, {});
  ASSERT_TRUE(frame) << frame.error().message;
  expectNoPointer(*frame);
}

TEST(PointerE2E, HiddenOnTheWindowMadeAgainAfterAVideo) {
  Sandbox sandbox;
  XScreen screen(sandbox, kWidth, kHeight);
  ASSERT_TRUE(screen.ok()) << screen.startError();
  // A stand-in for mpv that plays for a moment; the picture after it is drawn on a new window.
  std::string mpv = sandbox.writeData("bin/mpv", "#!/bin/sh\nsleep 0.3\n");
  ::chmod(mpv.c_str(), 0755);
  auto args = writePlaylist(sandbox, R"({"items": [{"fileName": "clip.mp4", "type": "video"},
      {"fileName": "colour.png", "duration": 600}]})");
  auto frame = grabShownPicture(sandbox, screen, args,
                                {{"PATH", sandbox.dataDir() + "/bin:/usr/bin:/bin"}, {"ORVANTA_DISPLAY_MPV_VO", "null"}});
  ASSERT_TRUE(frame) << frame.error().message;
  EXPECT_THAT(orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log"), HasSubstr("Nach Video"));
  expectNoPointer(*frame);
}

}  // namespace
}  // namespace orvanta::e2e
