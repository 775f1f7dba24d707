// A real browser watches the screen stream: headless Chromium, driven by playwright-core, in a
// network namespace of the test's own (WebRTC stacks ignore loopback, so a veth pair carries it).
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/png_codec.h"
#include "http_client.h"
#include "player_process.h"
#include "socket_peers.h"
#include "x_screen.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

class WebRTCBrowserE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(enterPrivateNetwork(network_), "");
    std::vector<uint8_t> rgb(32 * 16 * 3, 90);
    sandbox_.writeData("playlist/a.png", encodePngRgb(32, 16, rgb, 32 * 3).value());
    // Test mode paints the whole screen red for two seconds, then green for two.
    sandbox_.writeEtc("config.json", R"({"testMode": true})");
    start({});
  }

  // Starts the player on the sandbox's playlist with `extraArguments` and enables the live view.
  // `environment` goes to the player beside the sandbox's.
  void start(const std::vector<std::string>& extraArguments,
             const std::string& playlist = R"({"duration": 60, "items": [{"id": "a", "fileName": "a.png"}]})",
             std::map<std::string, std::string> environment = {}) {
    std::string path = sandbox_.writeData("playlist/playlist.json", playlist);
    std::vector<std::string> arguments{"-dir", sandbox_.dataDir() + "/playlist", "-playlist", path};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    environment.emplace("ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock");
    environment.emplace("GST_REGISTRY", sandbox_.homeDir() + "/gst-registry.bin");
    player_ = std::make_unique<PlayerProcess>(sandbox_, arguments, environment);
    ASSERT_TRUE(waitForSocket(sandbox_.tmpDir() + "/cmd.sock", 30)) << orvanta::testing::slurp(sandbox_.stderrPath());
    ASSERT_TRUE(sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"enable_webrtc\"}\n"));
    ASSERT_TRUE(player_->waitForStderr("WebRTC aktiviert", 60s)) << orvanta::testing::slurp(sandbox_.stderrPath());
  }

  // Runs the viewer with `flags` against the player's address `address` (from the same address,
  // inside this network) and returns its JSON result (null when it failed).
  nlohmann::json watch(const std::string& flags, const std::string& address, const std::string& path = "/sdp") {
    std::string out = viewerSandbox_.dataDir() + "/viewer.json";
    std::string err = viewerSandbox_.dataDir() + "/viewer.err";
    // Chromium and Node keep their profile and scratch files in a sandbox of their own, not in
    // the machine's home or /tmp. Inside it /tmp is short, which Chromium's singleton socket
    // needs: its path must fit a socket address, however deep the build tree lies.
    std::string command = "env HOME=" + viewerSandbox_.homeDir() +
                          " TMPDIR=/tmp PLAYWRIGHT_CORE=" ORVANTA_PLAYWRIGHT_CORE " timeout 120 " +
                          sandboxExecPrefix(viewerSandbox_) + " node " ORVANTA_VIEWER_SCRIPT
                          " --url http://" + address + ":8080" + path + " --user-data-dir " +
                          viewerSandbox_.dataDir() + "/profile " + flags + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    viewerErr_ = orvanta::testing::slurp(err);
    if (status != 0) return nullptr;
    std::string text = orvanta::testing::slurp(out);
    std::cout << "viewer: " << text;
    return nlohmann::json::parse(text, nullptr, false);
  }

  RunResult stop() {
    player_->signal(SIGTERM);
    return player_->wait(30s);
  }

  PrivateNetwork network_;
  Sandbox sandbox_;
  Sandbox viewerSandbox_;
  std::unique_ptr<PlayerProcess> player_;
  std::string viewerErr_;
};

TEST_F(WebRTCBrowserE2E, BrowserShowsTheScreenRedThenGreen) {
  nlohmann::json result = watch("--until-colours red,green --min-frames 20 --seconds 40", network_.hostAddress);
  RunResult r = stop();
  ASSERT_FALSE(result.is_null()) << viewerErr_ << "\n" << r.err;
  EXPECT_EQ(result["answerStatus"], 200) << result.dump();
  // One answer at a time, and one viewer once it streams; refusals come back as plain text.
  EXPECT_EQ(result["secondPostStatus"], 409) << result.dump();
  EXPECT_FALSE(result["secondPostBody"].get<std::string>().empty());
  EXPECT_EQ(result["latePostStatus"], 400) << result.dump();
  EXPECT_GE(result["frames"].get<int>(), 20) << result.dump();
  // The browser takes the playout delay that makes it show each frame as soon as it is decoded.
  std::vector<std::string> extensions = result["answerExtensions"];
  EXPECT_THAT(extensions, ::testing::Contains("http://www.webrtc.org/experiments/rtp-hdrext/playout-delay"))
      << result.dump();
  std::vector<std::string> colours = result["colours"];
  auto red = std::find(colours.begin(), colours.end(), "red");
  ASSERT_NE(red, colours.end()) << result.dump();
  EXPECT_NE(std::find(red, colours.end(), "green"), colours.end()) << result.dump();
  // Pure red on screen; with BT.709 colours assumed on one side and BT.601 on the other the
  // browser would show about (230, 0, 2).
  EXPECT_GE(result["lastPixels"]["red"][0].get<int>(), 243) << result.dump();
  EXPECT_GE(result["lastPixels"]["green"][1].get<int>(), 243) << result.dump();
  // 1024 × 768 fits 1280 × 720 once scaled to 960 × 720.
  EXPECT_EQ(result["width"], 960) << result.dump();
  EXPECT_EQ(result["height"], 720) << result.dump();
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(WebRTCBrowserE2E, ForgedFingerprintNeverShowsAFrameAndLeavesTheStreamToATrueViewer) {
  nlohmann::json forged = watch("--forge-fingerprint --seconds 10", network_.peerAddress);
  ASSERT_FALSE(forged.is_null()) << viewerErr_;
  EXPECT_TRUE(player_->waitForStderr("WebRTC: Viewer-Zertifikat abgelehnt", 10s));
  // A fresh offer waits: the next viewer with a matching answer sees the screen. It comes from
  // the other address, since the forger's waits 30 s before its next answer is taken.
  nlohmann::json honest = watch("--until-colours red --min-frames 5 --seconds 30", network_.hostAddress);
  RunResult r = stop();
  ASSERT_FALSE(honest.is_null()) << viewerErr_ << "\n" << r.err;
  EXPECT_EQ(forged["answerStatus"], 200) << forged.dump();
  EXPECT_EQ(forged["frames"], 0) << forged.dump() << "\n" << r.err;
  EXPECT_EQ(forged["latePostStatus"], 429) << "the forger's address waits: " << forged.dump();
  EXPECT_EQ(honest["answerStatus"], 200) << honest.dump() << "\n" << r.err;
  EXPECT_GE(honest["frames"].get<int>(), 5) << honest.dump() << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(WebRTCBrowserE2E, ThePlayersPageShowsTheScreenAndANextViewerGetsItOnceTheFirstLeft) {
  nlohmann::json first = watch("--page --until-colours red,green --min-frames 20 --seconds 40", network_.hostAddress, "/");
  ASSERT_FALSE(first.is_null()) << viewerErr_ << "\n" << orvanta::testing::slurp(sandbox_.stderrPath());
  // The page's own script ran under its policy, connected and showed the screen in its video.
  EXPECT_THAT(first["states"].dump(), HasSubstr("\"connected\"")) << first.dump();
  EXPECT_GE(first["frames"].get<int>(), 20) << first.dump();
  std::vector<std::string> colours = first["colours"];
  auto red = std::find(colours.begin(), colours.end(), "red");
  ASSERT_NE(red, colours.end()) << first.dump();
  EXPECT_NE(std::find(red, colours.end(), "green"), colours.end()) << first.dump();
  EXPECT_EQ(first["width"], 960) << first.dump();
  EXPECT_EQ(first["height"], 720) << first.dump();

  // The first viewer closed the page: the stream is free, and a page opened afresh shows it.
  EXPECT_TRUE(player_->waitForStderr("gegangen – neues Angebot", 30s)) << orvanta::testing::slurp(sandbox_.stderrPath());
  nlohmann::json second = watch("--page --until-colours red --min-frames 5 --seconds 40", network_.peerAddress, "/view");
  RunResult r = stop();
  ASSERT_FALSE(second.is_null()) << viewerErr_ << "\n" << r.err;
  EXPECT_THAT(second["states"].dump(), HasSubstr("\"connected\"")) << second.dump();
  EXPECT_GE(second["frames"].get<int>(), 5) << second.dump() << "\n" << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

// A still picture: red for half a minute, then green.
class WebRTCBrowserStillE2E : public WebRTCBrowserE2E {
 protected:
  void SetUp() override {
    ASSERT_EQ(enterPrivateNetwork(network_), "");
    for (const auto& [name, channel] : {std::pair{"red.png", 0}, std::pair{"green.png", 1}}) {
      std::vector<uint8_t> rgb(32 * 16 * 3, 0);
      for (size_t i = static_cast<size_t>(channel); i < rgb.size(); i += 3) rgb[i] = 255;
      sandbox_.writeData(std::string("playlist/") + name, encodePngRgb(32, 16, rgb, 32 * 3).value());
    }
    sandbox_.writeEtc("config.json", "{}");
    start({}, R"({"duration": 60, "items": [{"id": "r", "fileName": "red.png", "duration": 30},
                                             {"id": "g", "fileName": "green.png"}]})");
  }
};

TEST_F(WebRTCBrowserStillE2E, AStillPictureIsHeldWithAboutAFrameASecondAndTheNextPictureStillArrives) {
  nlohmann::json result = watch("--page --until-colours red,green --seconds 60", network_.hostAddress, "/");
  RunResult r = stop();
  ASSERT_FALSE(result.is_null()) << viewerErr_ << "\n" << r.err;
  // The viewer stayed connected through the still picture, which the page called still, and
  // saw the change when it came.
  EXPECT_THAT(result["states"].dump(), HasSubstr("\"connected\"")) << result.dump();
  EXPECT_THAT(result["states"].dump(), Not(HasSubstr("ended"))) << result.dump();
  EXPECT_THAT(result["pictures"].dump(), HasSubstr("\"still\"")) << result.dump();
  std::vector<std::string> colours = result["colours"];
  EXPECT_THAT(colours, ::testing::ElementsAre("red", "green")) << result.dump();
  // The red picture stood for seconds; it came about once a second, not thirty times.
  nlohmann::json red;
  for (const nlohmann::json& run : result["runs"]) {
    if (run["colour"] == "red") red = run;
  }
  ASSERT_FALSE(red.is_null()) << result.dump();
  const double seconds = red["ms"].get<double>() / 1000;
  EXPECT_GE(seconds, 8) << "the viewer came late or lost the stream: " << result.dump();
  EXPECT_GE(red["frames"].get<int>(), 4) << "the held picture is repeated: " << result.dump();
  EXPECT_LE(red["frames"].get<double>(), 3 * seconds + 10) << result.dump();
  EXPECT_EQ(r.status, 0) << r.err;
}

// A panel mounted turned a quarter (orientation 1) shows a portrait picture, red above green:
// on SDL's offscreen driver, and on an X server (Xvfb), where the frame the stream scales is
// copied from the back buffer of a real window.
class WebRTCBrowserPortraitE2E : public WebRTCBrowserE2E, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(enterPrivateNetwork(network_), "");
    std::vector<uint8_t> rgb(16 * 32 * 3, 0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 16; ++x) rgb[(y * 16 + x) * 3 + (y < 16 ? 0 : 1)] = 255;
    }
    sandbox_.writeData("playlist/a.png", encodePngRgb(16, 32, rgb, 16 * 3).value());
    sandbox_.writeEtc("config.json", "{}");
    std::map<std::string, std::string> environment;
    if (GetParam() == "x11") {
      screen_ = std::make_unique<XScreen>(sandbox_, 1024, 768);
      ASSERT_TRUE(screen_->ok()) << screen_->startError();
      environment = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", screen_->display()}};
    }
    start({"-display", "1"}, R"({"duration": 60, "items": [{"id": "a", "fileName": "a.png"}]})", environment);
  }

  std::unique_ptr<XScreen> screen_;  // for "x11"
};

TEST_P(WebRTCBrowserPortraitE2E, ATurnedPanelStreamsItsPictureUpright) {
  nlohmann::json result = watch("--page --min-frames 5 --seconds 30", network_.hostAddress, "/");
  RunResult r = stop();
  ASSERT_FALSE(result.is_null()) << viewerErr_ << "\n" << r.err;
  // The 1024 × 768 screen seen upright is 768 × 1024, encoded at 720 × 960.
  EXPECT_EQ(result["width"], 720) << result.dump();
  EXPECT_EQ(result["height"], 960) << result.dump();
  EXPECT_GE(result["top"][0].get<int>(), 200) << "red on top: " << result.dump();
  EXPECT_LE(result["top"][1].get<int>(), 60) << result.dump();
  EXPECT_GE(result["bottom"][1].get<int>(), 200) << "green below: " << result.dump();
  EXPECT_LE(result["bottom"][0].get<int>(), 60) << result.dump();
  EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, WebRTCBrowserPortraitE2E, ::testing::Values("offscreen", "x11"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvanta::e2e
