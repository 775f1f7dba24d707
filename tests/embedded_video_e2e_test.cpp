// The embedded video mode on a real X server (Xvfb, SDL's x11 driver, libmpv in the player):
// pictures and videos follow each other without a black frame, fades run across the changes,
// the QR code and the panel's turn apply to videos as to pictures, and videos that do not play
// are skipped unreported.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/executable_search.h"
#include "base/png_codec.h"
#include "geometry/qr_square.h"
#include "player_process.h"
#include "socket_peers.h"
#include "x_screen.h"

namespace orvanta::e2e {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Rgb {
  int r, g, b;
};

// The items' colours: two pictures, two clips.
constexpr Rgb kRed{255, 0, 0}, kLime{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};

Rgb pixelAt(const ScreenFrame& frame, int x, int y) {
  const uint8_t* p = &frame.rgb[static_cast<size_t>((y * frame.width + x) * 3)];
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance = 60) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The item a grabbed frame shows at the centre: 'a', '1', '2' or 'b'; '-' for anything else.
char itemAt(const ScreenFrame& frame) {
  const Rgb centre = pixelAt(frame, kWidth / 2, kHeight / 2);
  if (near(centre, kRed)) return 'a';
  if (near(centre, kLime)) return '1';
  if (near(centre, kBlue)) return '2';
  if (near(centre, kYellow)) return 'b';
  return '-';
}

// The items shown in turn, each run of equal frames once.
std::string runsOf(const std::string& items) {
  std::string runs;
  for (char item : items) {
    if (runs.empty() || runs.back() != item) runs += item;
  }
  return runs;
}

bool dark(Rgb c) { return std::max({c.r, c.g, c.b}) < 40; }

class EmbeddedVideoE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findExecutable("ffmpeg") || !findExecutable("Xvfb")) GTEST_SKIP() << "ffmpeg or Xvfb missing";
    std::filesystem::create_directories(dir());
    ASSERT_TRUE(screen_.ok()) << screen_.startError();
  }

  std::string dir() const { return sandbox_.dataDir() + "/playlist"; }

  void picture(const std::string& name, Rgb colour) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      rgb.insert(rgb.end(), {static_cast<uint8_t>(colour.r), static_cast<uint8_t>(colour.g),
                             static_cast<uint8_t>(colour.b)});
    }
    sandbox_.writeData("playlist/" + name, encodePngRgb(kWidth, kHeight, rgb, kWidth * 3).value());
  }

  // A 10 frames/s H.264 clip of the screen's size in `colour` (an ffmpeg colour), with `filter`
  // drawn over it.
  void clip(const std::string& name, const std::string& colour, int seconds, const std::string& filter = "null") {
    const std::string command = "ffmpeg -loglevel error -nostdin -y -f lavfi -i color=c=" + colour + ":s=" +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                ":r=10:d=" + std::to_string(seconds) + " -vf " + filter +
                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + dir() + "/" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::unique_ptr<PlayerProcess> start(const std::string& playlist, std::vector<std::string> extraArgs = {}) {
    const std::string path = sandbox_.writeData("playlist/playlist.json", playlist);
    std::vector<std::string> args{"-dir", dir(), "-playlist", path};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto player = std::make_unique<PlayerProcess>(
        sandbox_, args,
        std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "x11"},
                                           {"DISPLAY", screen_.display()},
                                           {"ORVANTA_DISPLAY_EMBED_VIDEO", "1"},
                                           {"ORVANTA_DISPLAY_MPV_HWDEC", "no"},
                                           {"ORVANTA_DISPLAY_MPV_VO", "null"},
                                           {"ORVANTA_DISPLAY_DEBUG", "1"},
                                           {"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"},
                                           {"ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock"}});
    EXPECT_TRUE(player->waitForStderr("🎬 Eingebettete Videos: libmpv im Player", 60s))
        << orvanta::testing::slurp(sandbox_.stderrPath());
    return player;
  }

  // Waits until the debug log says the video at `index` started.
  bool waitForVideo(PlayerProcess& player, int index) {
    return player.waitForFileText(sandbox_.tmpDir() + "/quovix-debug.log",
                                  "Video startet: index=" + std::to_string(index), 60s);
  }

  // Grabs `seconds` of the screen at 20 frames/s.
  std::vector<ScreenFrame> grab(int seconds) {
    Result<std::vector<ScreenFrame>> frames = screen_.grabFrames(seconds * 20, 20);
    EXPECT_TRUE(frames) << frames.error().message;
    return frames ? std::move(*frames) : std::vector<ScreenFrame>{};
  }

  RunResult stop(PlayerProcess& player) {
    player.signal(SIGTERM);
    return player.wait(30s);
  }

  Sandbox sandbox_;
  XScreen screen_{sandbox_, kWidth, kHeight};
};

// Picture a, clips 1 and 2, picture b; a and clip 1 with the same QR code.
std::string fourItems(int pictureSeconds) {
  const std::string duration = std::to_string(pictureSeconds);
  return R"({"items": [
    {"id": "a", "fileName": "a.png", "duration": )" + duration + R"(, "qrCode": "https://example.org/q"},
    {"id": "c1", "fileName": "clip1.mp4", "type": "video", "qrCode": "https://example.org/q"},
    {"id": "c2", "fileName": "clip2.mp4", "type": "video"},
    {"id": "b", "fileName": "b.png", "duration": )" + duration + "}]}";
}

TEST_F(EmbeddedVideoE2E, PicturesAndVideosFollowWithoutABlackFrameAndACaptureHoldsTheVideo) {
  picture("a.png", kRed);
  picture("b.png", kYellow);
  clip("clip1.mp4", "lime", 2);
  clip("clip2.mp4", "blue", 2);
  AgentListener agent(sandbox_.tmpDir() + "/agent.sock");
  auto player = start(fourItems(2));
  ASSERT_TRUE(waitForVideo(*player, 1));
  ASSERT_TRUE(sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"capture_preview\"}\n"));
  // A whole round after the capture: b, a, and the two clips again.
  std::string items;
  for (const ScreenFrame& frame : grab(10)) items += itemAt(frame);
  const std::string preview = orvanta::testing::slurp(sandbox_.tmpDir() + "/orvanta-display-preview-frame.png");
  RunResult r = stop(*player);

  EXPECT_THAT(runsOf(items), HasSubstr("2ba1")) << items << "\n" << r.err;
  EXPECT_EQ(items.find('-'), std::string::npos) << "a frame of none of the items: " << items << "\n" << r.err;
  Result<RgbaImage> captured = decodePng({reinterpret_cast<const uint8_t*>(preview.data()), preview.size()});
  ASSERT_TRUE(captured) << captured.error().message;
  const uint8_t* centre = &captured->pixels[static_cast<size_t>((kHeight / 2 * kWidth + kWidth / 2) * 4)];
  EXPECT_TRUE(near({centre[0], centre[1], centre[2]}, kLime)) << int{centre[0]} << "," << int{centre[1]};
  // Each video played to its end is reported, as each picture is.
  const std::vector<std::string> ids = agent.fileIds();
  ASSERT_GE(ids.size(), 4u);
  EXPECT_THAT(std::vector(ids.begin(), ids.begin() + 4), ElementsAre("a", "c1", "c2", "b"));
}

TEST_F(EmbeddedVideoE2E, FadesRunAcrossTheChangesWithTheQrCodeInTheTurnedPanelsCorner) {
  picture("a.png", kRed);
  picture("b.png", kYellow);
  clip("clip1.mp4", "lime", 2);
  clip("clip2.mp4", "blue", 2);
  sandbox_.writeEtc("orientation", "1\n");
  auto player = start(fourItems(3), {"-fade", "-fade-duration", "1"});
  ASSERT_TRUE(waitForVideo(*player, 1));
  // A round is 10 s from within clip 1 back to it; a loaded machine (a sanitizer build beside
  // other tests) plays the clips late and slower, and the round must still be seen whole.
  std::vector<ScreenFrame> frames = grab(16);
  RunResult r = stop(*player);

  // Between two items the centre passes through a blend of both; never through black.
  std::string items;
  int black = 0;
  for (const ScreenFrame& frame : frames) {
    if (dark(pixelAt(frame, kWidth / 2, kHeight / 2))) ++black;
    items += itemAt(frame);
  }
  EXPECT_EQ(black, 0) << items << "\n" << r.err;
  EXPECT_THAT(runsOf(items), HasSubstr("1-2-b-a-1")) << items;

  // The video's QR code is the picture's, at the same corner of the turned panel.
  const QrSquare square = qrSquareFor(Orientation::Clockwise90, kWidth, kHeight);
  // In the middle of an item's first whole run, away from the fades: while the next item comes
  // in, the QR code is already the next one's (clip 2 and picture b have none).
  const auto middleOf = [&](char item) -> const ScreenFrame* {
    const size_t from = items.find(std::string("-") + item);
    if (from == std::string::npos) return nullptr;
    const size_t to = items.find_first_not_of(item, from + 1);
    return &frames[(from + 1 + (to == std::string::npos ? items.size() : to)) / 2];
  };
  const ScreenFrame* onPicture = middleOf('a');
  const ScreenFrame* onVideo = middleOf('1');
  ASSERT_TRUE(onPicture != nullptr && onVideo != nullptr) << items;
  int differing = 0;
  int darkModules = 0;
  for (int y = square.y; y < square.y + square.side; ++y) {
    for (int x = square.x; x < square.x + square.side; ++x) {
      if (!near(pixelAt(*onPicture, x, y), pixelAt(*onVideo, x, y), 40)) ++differing;
      if (dark(pixelAt(*onVideo, x, y))) ++darkModules;
    }
  }
  const int area = square.side * square.side;
  EXPECT_LT(differing, area / 50) << "of " << area;
  EXPECT_GT(darkModules, area / 5) << "no QR code at the corner";
}

TEST_F(EmbeddedVideoE2E, ReloadDisplayTurnsTheVideoAtTheNextFrame) {
  // Red over blue: turned, the halves lie side by side.
  clip("split.mp4", "red", 8, "drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill");
  auto player = start(R"({"items": [{"id": "s", "fileName": "split.mp4", "type": "video"}]})");
  ASSERT_TRUE(waitForVideo(*player, 0));
  std::this_thread::sleep_for(300ms);
  Result<ScreenFrame> upright = screen_.grab();
  sandbox_.writeEtc("orientation", "1\n");
  ASSERT_TRUE(sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"reload_display\"}\n"));
  ASSERT_TRUE(player->waitForStderr("Command-Socket: reload_display ausgeführt", 10s));
  std::this_thread::sleep_for(300ms);
  Result<ScreenFrame> turned = screen_.grab();
  RunResult r = stop(*player);
  ASSERT_TRUE(upright && turned) << r.err;

  EXPECT_TRUE(near(pixelAt(*upright, 160, 60), kRed)) << r.err;
  EXPECT_TRUE(near(pixelAt(*upright, 160, 180), kBlue));
  const Rgb left = pixelAt(*turned, 120, 120);
  const Rgb right = pixelAt(*turned, 200, 120);
  EXPECT_TRUE((near(left, kRed) && near(right, kBlue)) || (near(left, kBlue) && near(right, kRed)))
      << left.r << "," << left.b << " / " << right.r << "," << right.b;
  EXPECT_TRUE(near(pixelAt(*turned, 150, 60), pixelAt(*turned, 150, 180), 40)) << "the halves side by side";
}

TEST_F(EmbeddedVideoE2E, AFileThatIsNoVideoAndAMissingOneAreSkippedUnreported) {
  picture("a.png", kRed);
  sandbox_.writeData("playlist/notes.mp4", "not a video at all\n");
  AgentListener agent(sandbox_.tmpDir() + "/agent.sock");
  auto player = start(R"({"items": [{"id": "n", "fileName": "notes.mp4", "type": "video"},
    {"id": "m", "fileName": "missing.mp4", "type": "video"}, {"id": "a", "fileName": "a.png", "duration": 1}]})");
  ASSERT_TRUE(agent.waitForLines(2, 60)) << orvanta::testing::slurp(sandbox_.stderrPath());
  RunResult r = stop(*player);
  EXPECT_THAT(agent.fileIds(), Each("a"));
  EXPECT_THAT(r.err, HasSubstr("❌ Video konnte nicht abgespielt werden – übersprungen: notes.mp4"));
  EXPECT_THAT(r.err, HasSubstr("❌ Video konnte nicht abgespielt werden – übersprungen: missing.mp4"));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(EmbeddedVideoE2E, AVideoOpenWhenTheRunDiedPlaysInMpvAfterTheRestartAndTheNextOneInThePlayer) {
  if (!findExecutable("mpv")) GTEST_SKIP() << "mpv missing";
  picture("a.png", kRed);
  clip("clip1.mp4", "lime", 2);
  clip("clip2.mp4", "blue", 2);
  // Clip 2 is opened during the picture, so only clip 1 is open when the first run dies.
  const std::string playlist = R"({"items": [{"id": "c1", "fileName": "clip1.mp4", "type": "video"},
    {"id": "a", "fileName": "a.png", "duration": 2}, {"id": "c2", "fileName": "clip2.mp4", "type": "video"}]})";
  {
    // A crash inside libmpv, as the service manager sees it.
    auto player = start(playlist);
    ASSERT_TRUE(waitForVideo(*player, 0));
    player->signal(SIGKILL);
    (void)player->wait(30s);
  }
  AgentListener agent(sandbox_.tmpDir() + "/agent.sock");
  const std::string video = dir() + "/clip1.mp4";
  auto player = start(playlist);
  ASSERT_TRUE(agent.waitForLines(3, 60)) << orvanta::testing::slurp(sandbox_.stderrPath());
  const bool secondDrawnHere = waitForVideo(*player, 2);
  RunResult r = stop(*player);
  EXPECT_THAT(r.err, HasSubstr("⚠️ " + video +
                               " war beim Ende eines abgestürzten Laufs offen – es läuft ab jetzt über mpv"));
  EXPECT_THAT(r.err, HasSubstr("🎥 " + video + " läuft über mpv: es war beim Absturz eines früheren Laufs offen"));
  EXPECT_THAT(r.err, HasSubstr("🎥 mpv beendet"));
  EXPECT_THAT(r.err, Not(HasSubstr("clip2.mp4 war beim Ende")));
  // The window made again after mpv: the next video is drawn by the player once more, and no
  // other video was set aside.
  EXPECT_TRUE(secondDrawnHere) << r.err;
  EXPECT_THAT(agent.fileIds(), ::testing::IsSupersetOf({"c1", "a", "c2"}));
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace orvanta::e2e
