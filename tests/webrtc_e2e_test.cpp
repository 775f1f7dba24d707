// The screen stream's signalling endpoint on a running player, in a network of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/png_codec.h"
#include "http_client.h"
#include "player_process.h"
#include "socket_peers.h"
#include "webrtc/testing/gst_test_viewer.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using orvanta::testing::TestViewer;
using namespace std::chrono_literals;

// GStreamer keeps its plugin registry in $HOME unless told otherwise: the viewer's stays next
// to the test binary. Runs before main, so before anything initialises GStreamer.
const bool kRegistryInBuildTree = [] {
  std::error_code error;
  std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) ::setenv("GST_REGISTRY", (binary.parent_path() / "gst-registry.bin").c_str(), 1);
  return true;
}();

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

  HttpReply request(const std::string& method, const std::string& path, const std::string& body = "",
                    const std::string& from = "") {
    return httpRequest(network_.hostAddress, 8080, method, path, body, from);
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
  ASSERT_EQ(request("GET", "/").status, 0) << "nor a page";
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

  // The viewer page, served once the live view is enabled like /sdp.
  for (const char* path : {"/", "/view"}) {
    HttpReply page = request("GET", path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_THAT(page.headers, HasSubstr("content-type: text/html; charset=utf-8")) << path;
    EXPECT_THAT(page.headers, HasSubstr("cache-control: no-store")) << path;
    EXPECT_THAT(page.headers, HasSubstr("content-security-policy: default-src 'none'; script-src 'sha256-")) << path;
    EXPECT_THAT(page.body, HasSubstr("fetch('/sdp'")) << path;
  }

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

TEST_F(WebRTCE2E, TakenPortIsLoggedAndALaterRequestTriesAgain) {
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

  // Once the port is free, the next request brings the live view up.
  ::close(taken);
  ASSERT_TRUE(enable());
  ASSERT_TRUE(player_->waitForStderr(kActivated, 60s)) << orvanta::testing::slurp(sandbox_.stderrPath());
  EXPECT_EQ(request("GET", "/sdp").status, 200);
  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.err.find("WebRTC HTTP: "), r.err.find(kActivated)) << r.err;
  EXPECT_THAT(r.err, HasSubstr("address already in use"));
  EXPECT_EQ(count(r.err, "WebRTC aktiviert"), 1u) << r.err;
  EXPECT_EQ(count(r.err, "WebRTC HTTP: "), 1u) << r.err;
}

// The "sdp" of an offer document; empty when the body is none.
std::string offerSdp(const HttpReply& reply) {
  auto document = nlohmann::json::parse(reply.body, nullptr, false);
  if (!document.is_object() || !document["sdp"].is_string()) return "";
  return document["sdp"].get<std::string>();
}

// An answer document for `sdp`.
std::string answerDocument(const std::string& sdp) {
  return nlohmann::json{{"type", "answer"}, {"sdp", sdp}}.dump();
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An answer that no viewer stands behind: a real one's form, without candidates, with a
// fingerprint of made-up digits.
std::string blindAnswer(const std::string& offer) {
  std::string answer;
  {
    TestViewer stranger;
    answer = stranger.answer(offer).value_or("");
  }
  std::string blind;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("a=candidate:")) continue;
    if (line.starts_with("a=fingerprint:sha-256 ")) line = "a=fingerprint:sha-256 " + replaced(std::string(95, 'A'), "AAA", "AB:");
    blind += line + "\n";
  }
  return blind;
}

// The descriptors the process `pid` holds.
size_t openDescriptors(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

// Hostile requests from one address of the test's network (10.231.0.2) do not take the live view
// from a real viewer at the other (10.231.0.1), however the player's descriptors are limited.
TEST_F(WebRTCE2E, HostileRequestsNeitherEndNorHoldTheLiveView) {
  const std::string hostile = network_.peerAddress;
  const std::string viewer = network_.hostAddress;
  start();
  ASSERT_TRUE(enable());
  ASSERT_TRUE(player_->waitForStderr(kActivated, 60s)) << orvanta::testing::slurp(sandbox_.stderrPath());
  const HttpReply first = request("GET", "/sdp");
  const std::string offer = offerSdp(first);
  ASSERT_FALSE(offer.empty()) << first.body;
  // Few descriptors to spare, as under a service manager's limit: the idle connections below
  // would take them all if the server held them.
  const size_t inUse = openDescriptors(player_->pid());
  const rlimit low{inUse + 48, inUse + 48};
  ASSERT_EQ(::prlimit(player_->pid(), RLIMIT_NOFILE, &low, nullptr), 0) << std::strerror(errno);

  std::string leavesRoleOpen;
  {
    TestViewer honest;
    leavesRoleOpen = replaced(honest.answer(offer).value_or(""), "a=setup:active", "a=setup:actpass");
  }
  std::string pendingAnswer;
  {
    TestViewer late;
    pendingAnswer = late.answer(offer).value_or("");
  }
  // A POST to /sdp declaring `length` bytes of body and sending `body`.
  auto post = [&](const std::string& body, size_t length) {
    return "POST /sdp HTTP/1.1\r\nHost: " + viewer + "\r\nConnection: close\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n" + body;
  };
  auto postAnswer = [&](const std::string& sdp) {
    const std::string document = answerDocument(sdp);
    return post(document, document.size());
  };
  struct Row {
    const char* name;
    std::string from;
    std::string request;
    int status;
    const char* text;  // part of the answer's body
  };
  const Row rows[] = {
      {"body over the limit", hostile, post(std::string(65537, '{'), 65537), 413, "too large"},
      {"declared 1.5 GiB, never sent", hostile, post("", 1610612736), 413, "too large"},
      {"answer leaving the DTLS role open", hostile, postAnswer(leavesRoleOpen), 400, "DTLS role"},
      {"blind answer", hostile, postAnswer(blindAnswer(offer)), 200, ""},
      {"real answer while the blind one is pending", viewer, postAnswer(pendingAnswer), 409, "pending"},
  };
  for (const Row& row : rows) {
    HttpReply reply = rawHttpExchange(viewer, 8080, row.request, row.from);
    EXPECT_EQ(reply.status, row.status) << row.name << ": " << reply.body;
    EXPECT_THAT(reply.body, HasSubstr(row.text)) << row.name;
  }

  // Idle connections from the hostile address: 16 are held (until the timeout), the rest are
  // turned away at once, and the viewer and the preview still get theirs.
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(connectTcp(viewer, 8080, hostile, 20));
  EXPECT_EQ(request("GET", "/sdp").status, 200);
  ASSERT_TRUE(sendToSocket(sandbox_.tmpDir() + "/cmd.sock", "{\"command\":\"capture_preview\"}\n"));
  const std::string preview = sandbox_.tmpDir() + "/orvanta-display-preview-frame.png";
  for (int i = 0; i < 200 && !std::filesystem::exists(preview); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(std::filesystem::exists(preview)) << orvanta::testing::slurp(sandbox_.stderrPath());
  int refused = 0;
  int timedOut = 0;
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    HttpReply reply = readHttpReply(fd);
    ::close(fd);
    if (reply.status == 503) ++refused;
    if (reply.status == 0) ++timedOut;  // held, then ended by the server's timeout
  }
  EXPECT_EQ(refused, 84);
  EXPECT_EQ(timedOut, 16);

  // The blind answer is dropped within 10 s for a fresh offer; its address waits, the real
  // viewer answers the fresh offer and gets the picture.
  std::string fresh;
  for (int i = 0; i < 300 && (fresh.empty() || fresh == offer); ++i) {
    std::this_thread::sleep_for(100ms);
    fresh = offerSdp(request("GET", "/sdp"));
  }
  ASSERT_NE(fresh, offer);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(request("POST", "/sdp", answerDocument(blindAnswer(fresh)), hostile).status, 429);
  TestViewer real;
  HttpReply taken = request("POST", "/sdp", answerDocument(real.answer(fresh).value_or("")), viewer);
  ASSERT_EQ(taken.status, 200) << taken.body;
  for (int i = 0; i < 300 && real.framesDecoded() == 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_GT(real.framesDecoded(), 0u);
  EXPECT_EQ(request("POST", "/sdp", answerDocument(pendingAnswer), viewer).status, 400) << "streaming";

  RunResult r = stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("WebRTC: Antwort von " + hostile + " verworfen"));
  EXPECT_THAT(r.err, Not(HasSubstr("Too many open files")));
}

}  // namespace
}  // namespace orvanta::e2e
