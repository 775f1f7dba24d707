// The screen stream's signalling endpoint on a running player, in a network of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "http_client.h"
#include "player_process.h"
#include "socket_peers.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kActivated = "WebRTC aktiviert, Signaling: http://0.0.0.0:8080/sdp (GET=Offer, POST=Answer)";

// A player in test mode on 1-second pictures, with a command socket and a playback agent, in a
// private network namespace.
class WebRTCE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string entered = enterPrivateNetwork(network_);
    ASSERT_EQ(entered, "");
    std::vector<uint8_t> rgb(32 * 16 * 3, 200);
    sandbox_.writeData("playlist/a.png", encodePngRgb(32, 16, rgb, 32 * 3).value());
    agent_ = std::make_unique<AgentListener>(sandbox_.tmpDir() + "/agent.sock");
  }

  void start() {
    std::string path = sandbox_.writeData("playlist/playlist.json",
                                          R"({"duration": 1, "items": [{"id": "a", "fileName": "a.png"}]})");
    player_ = std::make_unique<PlayerProcess>(
        sandbox_, std::vector<std::string>{"-dir", sandbox_.dataDir() + "/playlist", "-playlist", path},
        std::map<std::string, std::string>{{"ORVANTA_DISPLAY_CMD_SOCKET", "/tmp/cmd.sock"},
                                           {"ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/tmp/agent.sock"},
                                           {"GST_REGISTRY", sandbox_.homeDir() + "/gst-registry.bin"}});
    ASSERT_TRUE(waitForSocket(sandbox_.tmpDir() + "/cmd.sock", 30)) << orvanta::testing::slurp(sandbox_.stderrPath());
  }

  bool enable() { return sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"enable_webrtc\"}\n"); }

  HttpReply request(const std::string& method, const std::string& path, const std::string& body = "") {
    return httpRequest(network_.hostAddress, 8080, method, path, body);
  }

  RunResult stop() {
    player_->signal(SIGTERM);
    return player_->wait(30s);
  }

  PrivateNetwork network_;
  Sandbox sandbox_;
  std::unique_ptr<AgentListener> agent_;
  std::unique_ptr<PlayerProcess> player_;
};

// How often `text` occurs in `haystack`.
size_t count(const std::string& haystack, const std::string& text) {
  size_t n = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++n;
  return n;
}

TEST_F(WebRTCE2E, EnableServesTheOfferAndAnswersEveryMethodOfTheTable) {
  start();
  ASSERT_EQ(request("GET", "/sdp").status, 0) << "no port is open before enable_webrtc";
  ASSERT_TRUE(enable());
  ASSERT_TRUE(player_->waitForStderr(kActivated, 60s)) << orvanta::testing::slurp(sandbox_.stderrPath());

  HttpReply offer;
  for (int i = 0; i < 100 && offer.status == 0; ++i) {  // the server thread starts after the line
    if (i > 0) std::this_thread::sleep_for(50ms);
    offer = request("GET", "/sdp");
  }
  ASSERT_EQ(offer.status, 200);
  EXPECT_THAT(offer.headers, HasSubstr("content-type: application/json"));
  ASSERT_TRUE(offer.body.starts_with(R"({"sdp":"v=0\r\n)")) << offer.body;
  ASSERT_TRUE(offer.body.ends_with("\",\"type\":\"offer\"}\n")) << offer.body;
  EXPECT_EQ(count(offer.body, "m=video"), 1u) << offer.body;
  EXPECT_THAT(offer.body, HasSubstr("VP8/90000"));
  EXPECT_THAT(offer.body, HasSubstr("a=sendonly"));
  // Gathering finished before the stream counted as active: the first GET has a host candidate.
  EXPECT_THAT(offer.body, HasSubstr(network_.hostAddress)) << offer.body;
  EXPECT_THAT(offer.body.substr(0, offer.body.size() - 1), Not(HasSubstr("\n"))) << "line ends must be escaped";
  EXPECT_EQ(request("GET", "/sdp").body, offer.body);

  struct Row {
    std::string method, path, body;
    int status;
    std::string text;  // expected start of the plain-text body
  };
  const Row rows[] = {
      {"PUT", "/sdp", "{}", 405, "method not allowed\n"},
      {"DELETE", "/sdp", "", 405, "method not allowed\n"},
      {"BREW", "/sdp", "", 405, "method not allowed\n"},
      {"POST", "/sdp", "", 400, ""},
      {"POST", "/sdp", "not json", 400, ""},
      {"POST", "/sdp", R"({"type":"answer","sdp":"v=0\r\nbroken"})", 400, ""},
      {"GET", "/other", "", 404, ""},
      {"GET", "/sdp/", "", 404, ""},
  };
  for (const Row& row : rows) {
    HttpReply reply = request(row.method, row.path, row.body);
    EXPECT_EQ(reply.status, row.status) << row.method << " " << row.path << " " << row.body;
    if (row.status == 404) continue;
    EXPECT_THAT(reply.headers, HasSubstr("content-type: text/plain; charset=utf-8")) << row.method;
    EXPECT_THAT(reply.headers, HasSubstr("x-content-type-options: nosniff")) << row.method;
    EXPECT_TRUE(reply.body.starts_with(row.text)) << reply.body;
    EXPECT_TRUE(reply.body.size() > 1 && reply.body.ends_with("\n")) << row.method << " " << reply.body;
  }
  // Rejected answers changed nothing: the offer is still served.
  EXPECT_EQ(request("GET", "/sdp").body, offer.body);

  // A second request changes nothing and logs nothing from the stream.
  ASSERT_TRUE(enable());
  std::this_thread::sleep_for(500ms);
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.err, "Command-Socket: enable_webrtc ausgeführt"), 2u) << r.err;
  EXPECT_EQ(count(r.err, "WebRTC aktiviert"), 1u) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("WebRTC aktivieren")));
  EXPECT_THAT(r.err, Not(HasSubstr("WebRTC HTTP")));
}

TEST_F(WebRTCE2E, TakenPortIsLoggedAndTheSlideshowGoesOn) {
  int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8080);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(taken, 4), 0);

  start();
  ASSERT_TRUE(enable());
  ASSERT_TRUE(player_->waitForStderr("WebRTC HTTP: ", 60s)) << orvanta::testing::slurp(sandbox_.stderrPath());
  size_t reports = agent_->lines().size();
  ASSERT_TRUE(agent_->waitForLines(reports + 2, 30)) << "the slideshow must go on";
  ASSERT_TRUE(enable());  // active already: nothing more happens
  std::this_thread::sleep_for(300ms);
  RunResult r = stop();
  ::close(taken);
  EXPECT_EQ(r.status, 0) << r.err;
  size_t activated = r.err.find(kActivated);
  ASSERT_NE(activated, std::string::npos) << r.err;
  EXPECT_LT(activated, r.err.find("WebRTC HTTP: ")) << r.err;
  EXPECT_THAT(r.err, HasSubstr("address already in use"));
  EXPECT_EQ(count(r.err, "WebRTC aktiviert"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "WebRTC HTTP: "), 1u) << r.err;
}

}  // namespace
}  // namespace orvanta::e2e
