// The control surface of a running player: playback reports, the boundary reload, preview
// captures and orientation changes, and a soak of many clients.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "player_process.h"
#include "socket_peers.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A player on 1-second pictures with a command socket and a recording playback agent.
class ControlE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.png", "b.png", "c.png"}) writePicture(name, 64, 16);
    agent_ = std::make_unique<AgentListener>(sandbox_.tmpDir() + "/agent.sock");
  }

  void writePicture(const std::string& name, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3), 0);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;  // red
    sandbox_.writeData("playlist/" + name, encodePngRgb(width, height, rgb, width * 3).value());
  }

  void start(const std::string& playlist, std::map<std::string, std::string> env = {}) {
    std::string path = sandbox_.writeData("playlist/playlist.json", playlist);
    env.emplace("ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/ctl/cmd.sock");
    env.emplace("ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock");
    player_ = std::make_unique<PlayerProcess>(
        sandbox_, std::vector<std::string>{"-dir", sandbox_.dataDir() + "/playlist", "-playlist", path}, env);
    ASSERT_TRUE(waitForSocket(commandSocket(), 30)) << orvanta::testing::slurp(sandbox_.stderrPath());
  }

  std::string commandSocket() const { return sandbox_.tmpDir() + "/ctl/cmd.sock"; }
  bool send(const std::string& line) { return sendToSocket(commandSocket(), line + "\n"); }

  RunResult stop() {
    player_->signal(SIGTERM);
    return player_->wait(30s);
  }

  // Asks for a preview, after the `before` commands on the same connection, and returns the
  // decoded picture once it is in place.
  std::optional<RgbaImage> capturePreview(const std::string& before = "") {
    std::string file = sandbox_.tmpDir() + "/orvanta-display-preview-frame.png";
    std::filesystem::remove(file);
    if (!send(before + R"({"command":"capture_preview"})")) return std::nullopt;
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
    std::string bytes = orvanta::testing::slurp(file);
    auto image = decodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!image) return std::nullopt;
    return std::move(*image);
  }

  Sandbox sandbox_;
  std::unique_ptr<AgentListener> agent_;
  std::unique_ptr<PlayerProcess> player_;
};

constexpr const char* kTwoItems = R"({"duration": 1, "items": [
    {"id": "a1", "fileName": "a.png"}, {"id": "a2", "fileName": "b.png"}]})";

TEST_F(ControlE2E, ReloadTakesEffectAtTheNextItemBoundary) {
  start(kTwoItems);
  ASSERT_TRUE(agent_->waitForLines(1, 30));
  // The new list; asked for while the following item runs.
  sandbox_.writeData("playlist/playlist.json", R"({"duration": 1, "items": [
      {"id": "n1", "fileName": "c.png"}, {"id": "n2", "fileName": "a.png"}, {"id": "n3", "fileName": "b.png"}]})");
  size_t before = agent_->lines().size();
  ASSERT_TRUE(send(R"({"command":"reload_playlist"})"));
  ASSERT_TRUE(agent_->waitForLines(before + 3, 30));
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err;

  std::vector<std::string> ids = agent_->fileIds();
  auto first = std::find(ids.begin(), ids.end(), "n1");
  ASSERT_NE(first, ids.end()) << ::testing::PrintToString(ids);
  // The item that was on screen when the request came finished and was reported first: at least
  // one report follows the `before` ones ahead of the new list.
  ASSERT_GT(first - ids.begin(), static_cast<long>(before)) << ::testing::PrintToString(ids);
  EXPECT_TRUE(*(first - 1) == "a1" || *(first - 1) == "a2");
  EXPECT_EQ(*(first + 1), "n2");
  EXPECT_THAT(r.err, HasSubstr("Command-Socket: reload_playlist angefordert – Wechsel an Item-Grenze\n"));
  EXPECT_THAT(r.err, HasSubstr("📋 Playlist neu geladen: 3 Items\n"));
  // Reports are one JSON line each, members in order.
  std::string report = agent_->lines().front();
  EXPECT_TRUE(std::regex_match(report, std::regex(R"re(\{"fileId":"a[12]","playedAt":"[-0-9T:.]+(Z|[+-]\d\d:\d\d)"\}\n)re")))
      << report;
}

// The ids of the items the log says were reported, in order.
std::vector<std::string> reportedIds(const std::string& log) {
  static const std::regex kSent("playback: Bild zu Ende → sende media_played an Agent \\(fileId=([^)]*)\\)\n");
  std::vector<std::string> ids;
  for (std::sregex_iterator it(log.begin(), log.end(), kSent), end; it != end; ++it) ids.push_back((*it)[1]);
  return ids;
}

TEST_F(ControlE2E, PlaybackAgentAwayForAWhileGetsEveryReportInOrderOnceBack) {
  // The agent is gone; its socket file stays and refuses connections.
  agent_.reset();
  // One-frame pictures: reports pile up quickly while nobody listens.
  start(R"({"duration": 0, "items": [
      {"id": "a1", "fileName": "a.png"}, {"id": "a2", "fileName": "b.png"}, {"id": "a3", "fileName": "c.png"}]})");
  ASSERT_TRUE(player_->waitForStderr("playback notify dial: ", 30s));
  for (int i = 0; i < 1500 && reportedIds(orvanta::testing::slurp(sandbox_.stderrPath())).size() < 30; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  const size_t whileAway = reportedIds(orvanta::testing::slurp(sandbox_.stderrPath())).size();
  ASSERT_GE(whileAway, 30u);

  agent_ = std::make_unique<AgentListener>(sandbox_.tmpDir() + "/agent.sock");
  ASSERT_TRUE(agent_->waitForLines(whileAway + 10, 30));
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
  // Everything reported, the last ones in the last try at the end included, arrives once and in
  // the order the items ended.
  const std::vector<std::string> sent = reportedIds(r.err);
  agent_->waitForLines(sent.size(), 10);
  EXPECT_EQ(agent_->fileIds(), sent);
  EXPECT_EQ(sent.front(), "a1");
}

TEST_F(ControlE2E, PreviewInTestModeIsOneColourAtScreenSize) {
  start(kTwoItems, {{"ORVANTA_DISPLAY_TESTMODE", "1"}});
  auto image = capturePreview();
  RunResult r = stop();
  ASSERT_TRUE(image) << r.err;
  EXPECT_EQ(image->width, 1024);
  EXPECT_EQ(image->height, 768);
  uint8_t r0 = image->pixels[0], g0 = image->pixels[1];
  EXPECT_TRUE((r0 == 255 && g0 == 0) || (r0 == 0 && g0 == 255));
  size_t off = 0;
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    if (image->pixels[i] != r0 || image->pixels[i + 1] != g0 || image->pixels[i + 2] != 0) ++off;
  }
  EXPECT_EQ(off, 0u);
}

TEST_F(ControlE2E, ReloadDisplayTurnsThePicture) {
  start(R"({"duration": 60, "items": [{"id": "w", "fileName": "a.png"}]})");
  // A 4:1 picture fills the width when straight; turned a quarter it is a strip in the middle.
  auto straight = capturePreview();
  ASSERT_TRUE(straight);
  auto at = [](const RgbaImage& image, int x, int y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; };
  EXPECT_EQ(at(*straight, 10, 384), 255);

  sandbox_.writeEtc("orientation", "1\n");
  ASSERT_TRUE(send(R"({"command":"reload_display"})"));
  ASSERT_TRUE(player_->waitForStderr("Command-Socket: reload_display ausgeführt", 10s));
  auto turned = capturePreview();
  RunResult r = stop();
  ASSERT_TRUE(turned);
  EXPECT_EQ(at(*turned, 10, 384), 0);
  EXPECT_EQ(at(*turned, 512, 10), 255);
  EXPECT_THAT(r.err, HasSubstr("🔄 Display-Rotation geändert: 0 -> 1 (Winkel: 270°)\n"));
}

// The corners of a QR square on screen.
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Whether the QR code drawn at (x, y) with `side` pixels shows a finder pattern in `corner`: the
// 7 × 7 modules inside the 4-module quiet zone are dark but for their second ring. `modules` is
// the code's side in modules, quiet zone included.
bool finderPatternAt(const RgbaImage& frame, int x, int y, int side, int modules, Corner corner) {
  auto dark = [&](int row, int column) {
    const int px = x + (2 * column + 1) * side / (2 * modules);
    const int py = y + (2 * row + 1) * side / (2 * modules);
    return frame.pixels[(static_cast<size_t>(py) * frame.width + px) * 4] < 128;
  };
  const int far = modules - 4 - 7;
  const int row0 = corner == Corner::TopLeft || corner == Corner::TopRight ? 4 : far;
  const int column0 = corner == Corner::TopLeft || corner == Corner::BottomLeft ? 4 : far;
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      const int ring = std::min({r, c, 6 - r, 6 - c});
      if (dark(row0 + r, column0 + c) != (ring != 1)) return false;
    }
  }
  return true;
}

TEST_F(ControlE2E, ReloadDisplayTurnsTheQrCodeWithThePicture) {
  start(R"({"duration": 60, "items": [{"id": "w", "fileName": "a.png", "qrCode": "https://example.org/w"}]})");
  // 21 bytes make a version 2 code: 25 modules and the quiet zone, drawn 96 pixels wide (an
  // eighth of 768) in the corner that the viewer of the turned panel sees at the bottom right.
  constexpr int kModules = 33;
  constexpr int kSide = 96;
  struct Case {
    const char* orientation;
    int x, y;
    Corner withoutFinder;  // the code's bottom right, turned with the panel
  } cases[] = {
      {"0", 877, 634, Corner::BottomRight},
      {"1", 877, 38, Corner::TopRight},
      {"2", 51, 38, Corner::TopLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    sandbox_.writeEtc("orientation", std::string(c.orientation) + "\n");
    // One connection: the turn is asked for before the capture, which then shows it.
    auto frame = capturePreview(R"({"command":"reload_display"})" "\n");
    ASSERT_TRUE(frame);
    for (Corner corner : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
      EXPECT_EQ(finderPatternAt(*frame, c.x, c.y, kSide, kModules, corner), corner != c.withoutFinder)
          << static_cast<int>(corner);
    }
  }
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("🔄 Display-Rotation geändert: 0 -> 1 (Winkel: 270°)\n"));
  EXPECT_THAT(r.err, HasSubstr("🔄 Display-Rotation geändert: 1 -> 2 (Winkel: 180°)\n"));
}

TEST_F(ControlE2E, SoakOfManyClientsKeepsTheSlideshowGoing) {
  start(kTwoItems);
  ASSERT_TRUE(agent_->waitForLines(1, 30));
  const std::string commands[] = {
      R"({"command":"capture_preview"})", R"({"command":"reload_display"})", R"({"command":"reload_playlist"})",
      R"({"Command":"nope"})", "not json", R"({"command":"enable_webrtc_x"})"};
  std::vector<std::thread> clients;
  std::atomic<int> sent{0};
  for (int c = 0; c < 20; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 100; ++i) {
        // Every client alternates between one command per connection and batches.
        std::string batch;
        int count = (i % 10 == 0) ? 5 : 1;
        for (int k = 0; k < count; ++k) batch += commands[(c + i + k) % std::size(commands)] + "\n";
        if (sendToSocket(commandSocket(), batch)) sent += count;
        if (i % 20 == 0) std::this_thread::sleep_for(5ms);
      }
    });
  }
  for (auto& t : clients) t.join();
  size_t reports = agent_->lines().size();
  EXPECT_TRUE(agent_->waitForLines(reports + 2, 30)) << "the slideshow stopped advancing";
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
  EXPECT_GE(sent.load(), 2000);
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("ThreadSanitizer")));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("AddressSanitizer")));
}

}  // namespace
}  // namespace orvanta::e2e
