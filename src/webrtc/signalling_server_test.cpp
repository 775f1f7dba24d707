#include "webrtc/signalling_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/json_quote.h"
#include "base/tcp_listen.h"
#include "base/unix_socket.h"
#include "testing/loopback_client.h"
#include "webrtc/testing/fake_peer_connection.h"
#include "webrtc/viewer_page.h"
#include "webrtc/http_response.h"
#include "webrtc/sdp_endpoint.h"
#include "webrtc/viewer_slot.h"

namespace orvanta {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::FieldsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;
using orvanta::testing::FakePeerConnection;

const SessionDescription kOffer{"offer", "v=0\r\na=group:BUNDLE <0>\r\n"};
constexpr std::string_view kOfferDocument =
    "{\"sdp\":\"v=0\\r\\na=group:BUNDLE \\u003c0\\u003e\\r\\n\",\"type\":\"offer\"}\n";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// A request as it goes over the wire, with Content-Length and nothing else but Host.
std::string httpRequest(std::string_view method, std::string_view target, std::string_view body = {}) {
  return fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n{}", method, target,
                     body.size(), body);
}

// A response as the client read it.
struct ReceivedResponse {
  int status = 0;  // 0: the connection ended before a whole response came
  std::vector<HttpHeader> headers;
  std::string body;

  // The value of the header `name` (any letter case); empty when there is none.
  [[nodiscard]] std::string header(std::string_view name) const {
    for (const HttpHeader& h : headers) {
      if (equalsIgnoringCase(h.name, name)) return h.value;
    }
    return "";
  }
};

// A keep-alive HTTP/1.1 connection to 127.0.0.1:port, from the loopback address `from`, that
// sends raw requests and reads the responses by their Content-Length. A read waits at most
// 30 s, so a server that never answers fails the test instead of hanging it.
class TestClient {
 public:
  explicit TestClient(int port, const char* from = "127.0.0.1") : fd_(testing::connectLoopbackFrom(from, port)) {
    timeval limit{30, 0};
    if (fd_.valid() && ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) fd_.reset();
  }

  [[nodiscard]] bool connected() const { return fd_.valid(); }

  // Sends `request` as it is.
  void send(std::string_view request) { EXPECT_TRUE(sendAll(fd_.get(), request)); }

  // Sends `bytes`; false once the server has ended the connection.
  bool trySend(std::string_view bytes) { return static_cast<bool>(sendAll(fd_.get(), bytes)); }

  // Reads one response; a response to HEAD carries no body whatever Content-Length says.
  ReceivedResponse receive(std::string_view method = "GET") {
    ReceivedResponse response;
    size_t headerEnd;
    while ((headerEnd = buffered_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return response;
    }
    std::string_view head(buffered_.data(), headerEnd);
    size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    long long status = 0;
    if (!statusLine.starts_with("HTTP/1.1 ") || !parseDecimalInt64(statusLine.substr(9, 3), status)) {
      ADD_FAILURE() << "bad status line: " << statusLine;
      return response;
    }
    while (lineEnd != std::string_view::npos) {
      head.remove_prefix(lineEnd + 2);
      lineEnd = head.find("\r\n");
      std::string_view line = head.substr(0, lineEnd);
      size_t colon = line.find(':');
      response.headers.push_back(
          {std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1)))});
    }
    long long length = 0;
    if (method != "HEAD" && !parseDecimalInt64(response.header("Content-Length"), length)) {
      ADD_FAILURE() << "no Content-Length";
      return response;
    }
    buffered_.erase(0, headerEnd + 4);
    while (buffered_.size() < static_cast<size_t>(length)) {
      if (!fill()) return response;
    }
    response.body = buffered_.substr(0, static_cast<size_t>(length));
    buffered_.erase(0, static_cast<size_t>(length));
    response.status = static_cast<int>(status);
    return response;
  }

  // Sends `request` and reads its response.
  ReceivedResponse exchange(std::string_view method, std::string_view target, std::string_view body = {}) {
    send(httpRequest(method, target, body));
    return receive(method);
  }

  // Whether the server has closed the connection: the next read ends the stream.
  bool endsStream() { return buffered_.empty() && !fill(); }

 private:
  // Reads more bytes; false at the end of the stream or on an error.
  bool fill() {
    char buffer[65536];
    auto n = readSome(fd_.get(), buffer, sizeof buffer);
    if (!n || *n == 0) return false;
    buffered_.append(buffer, *n);
    return true;
  }

  UniqueFd fd_;
  std::string buffered_;  // read but not yet handed out
};

// A request as the handler saw it.
struct SeenRequest {
  std::string method, path, body, peerAddress;
};

// Answers every request with an empty 200 and keeps what it saw.
class RecordingHandler {
 public:
  HttpResponse operator()(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    seen_.push_back({std::string(request.method), std::string(request.path), std::string(request.body),
                     std::string(request.peerAddress)});
    return jsonResponse(200, "");
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

// Options for a server on a free port with the given limits.
SignallingServerOptions onFreePort(ConnectionLimits limits = {}) {
  SignallingServerOptions options;
  options.port = 0;
  options.limits = limits;
  return options;
}

// A running server on a free port that records the requests it answers.
class SignallingServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(SignallingServerOptions options = onFreePort()) {
    server_ = std::make_unique<SignallingServer>(
        [handler = handler_](const HttpRequest& request) { return (*handler)(request); }, options);
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_GT(server_->port(), 0);
  }

  int port() const { return server_->port(); }

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  std::unique_ptr<SignallingServer> server_;
};

TEST(SignallingServer, AnswersTheEndpointAndTheViewerPageAtTheirExactPathsOnly) {
  auto peer = std::make_shared<FakePeerConnection>(kOffer);
  std::shared_ptr<ViewerSlot> slot = ViewerSlot::create(peer).value();
  SignallingServer server([slot](const HttpRequest& request) { return handleSignallingRequest(*slot, request); },
                          onFreePort());
  ASSERT_TRUE(server.start());
  struct Case {
    std::string_view method;
    std::string_view target;
    std::string_view body;
    int status;
    std::string_view contentType;
    Matcher<std::string> responseBody;
  };
  const Matcher<std::string> decoderError =
      AllOf(StartsWith("[json.exception.parse_error.101] parse error"), EndsWith("\n"));
  const Case cases[] = {
      {"GET", "/sdp", "", 200, "application/json", Eq(kOfferDocument)},
      {"GET", "/sdp?session=1", "", 200, "application/json", Eq(kOfferDocument)},
      {"POST", "/sdp", R"({"type":"answer","sdp":"v=0 answer"})", 200, "application/json", IsEmpty()},
      {"POST", "/sdp", "", 400, kPlainText, decoderError},
      {"POST", "/sdp", "sdp=v%3D0", 400, kPlainText, decoderError},
      {"POST", "/sdp", R"({"sdp":1})", 400, kPlainText, Eq("cannot read \"sdp\": want string, got number\n")},
      {"PUT", "/sdp", R"({"sdp":"v=0"})", 405, kPlainText, Eq("method not allowed\n")},
      {"DELETE", "/sdp", "", 405, kPlainText, Eq("method not allowed\n")},
      {"BREW", "/sdp", R"({"sdp":"v=0"})", 405, kPlainText, Eq("method not allowed\n")},
      {"HEAD", "/sdp", "", 405, kPlainText, IsEmpty()},
      {"GET", "/", "", 200, kHtml, HasSubstr("<video id=\"video\"")},
      {"GET", "/view?from=laptop", "", 200, kHtml, HasSubstr("<video id=\"video\"")},
      {"HEAD", "/", "", 200, kHtml, IsEmpty()},
      {"HEAD", "/view", "", 200, kHtml, IsEmpty()},
      {"POST", "/", R"({"sdp":"v=0"})", 405, kPlainText, Eq("method not allowed\n")},
      {"GET", "/view/", "", 404, kPlainText, Eq("not found\n")},
      {"GET", "/index.html", "", 404, kPlainText, Eq("not found\n")},
      {"GET", "/sdp/", "", 404, kPlainText, Eq("not found\n")},
      {"GET", "/SDP", "", 404, kPlainText, Eq("not found\n")},
      {"POST", "/offer", R"({"sdp":"v=0"})", 404, kPlainText, Eq("not found\n")},
  };
  // Headers the library adds; every other one must be ours.
  const std::set<std::string> framing = {"content-length", "date", "connection"};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.method, c.target, c.body));
    TestClient client(server.port());
    ASSERT_TRUE(client.connected());
    ReceivedResponse response = client.exchange(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Type"), c.contentType);
    EXPECT_THAT(response.body, c.responseBody);
    std::vector<std::string> ours;
    for (const HttpHeader& h : response.headers) {
      if (!framing.contains(asciiLower(h.name))) ours.push_back(h.name + ": " + h.value);
    }
    if (c.contentType == kHtml) {
      EXPECT_THAT(ours, ElementsAre("Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
                                    "Content-Security-Policy: " + viewerPagePolicy(),
                                    "X-Content-Type-Options: nosniff", "Referrer-Policy: no-referrer"));
    } else if (c.status == 200) {
      EXPECT_THAT(ours, ElementsAre("Content-Type: application/json"));
    } else if (c.status == 405 && c.target == "/") {
      EXPECT_THAT(ours, ElementsAre("Content-Type: text/plain; charset=utf-8", "X-Content-Type-Options: nosniff",
                                    "Allow: GET, HEAD"));
    } else {
      EXPECT_THAT(ours, ElementsAre("Content-Type: text/plain; charset=utf-8",
                                    "X-Content-Type-Options: nosniff"));
    }
  }
  EXPECT_THAT(peer->remoteDescriptions(), ElementsAre(FieldsAre("answer", "v=0 answer")));
}

TEST_F(SignallingServerTest, CollectsBodiesThatArriveInPiecesOncePerRequestAndTellsTheClientsAddress) {
  TestClient client(port(), "127.0.0.3");
  ASSERT_TRUE(client.connected());

  // Larger than one read of the library, so the body reaches the handler in several pieces.
  std::string big;
  while (big.size() < (60 << 10)) big += fmt::format("a=candidate:{} 1 udp 1 10.0.0.1 9 typ host\r\n", big.size());
  EXPECT_EQ(client.exchange("POST", "/sdp", big).status, 200);

  // The same connection, chunked this time; the body starts afresh.
  client.send("POST /sdp?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\n{\"sdp\r\n"
              "9\r\n\":\"v=0 ch\r\n"
              "7\r\nunked\"}\r\n"
              "0\r\n\r\n");
  EXPECT_EQ(client.receive().status, 200);

  auto seen = handler_->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].body == big) << "size " << seen[0].body.size() << ", want " << big.size();
  EXPECT_THAT(seen[1], FieldsAre("POST", "/sdp", R"({"sdp":"v=0 chunked"})", "127.0.0.3"));
}

TEST_F(SignallingServerTest, BodiesOverTheLimitAreRefusedWith413AndNeverReachTheHandler) {
  const std::string atLimit(64 << 10, 'x');
  const std::string overLimit = atLimit + "x";
  // A chunked body of `total` bytes in pieces of 16 KiB.
  auto chunked = [](size_t total) {
    std::string request = "POST /sdp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t sent = 0; sent < total; sent += 16 << 10) {
      const size_t piece = std::min<size_t>(16 << 10, total - sent);
      request += fmt::format("{:x}\r\n{}\r\n", piece, std::string(piece, 'y'));
    }
    return request + "0\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"at the limit", httpRequest("POST", "/sdp", atLimit), 200},
      {"one byte over", httpRequest("POST", "/sdp", overLimit), 413},
      // Refused from the header alone: the client need not send a byte of it.
      {"declared 1.5 GiB", "POST /sdp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1610612736\r\n\r\n", 413},
      {"chunked over", chunked(200 << 10), 413},
  };
  for (const Case& c : cases) {
    TestClient client(port());
    ASSERT_TRUE(client.connected()) << c.name;
    client.send(c.request);
    ReceivedResponse response = client.receive("POST");
    EXPECT_EQ(response.status, c.status) << c.name;
    if (c.status == 413) {
      EXPECT_EQ(response.body, "request body too large\n") << c.name;
      EXPECT_EQ(response.header("Content-Type"), kPlainText) << c.name;
    }
  }
  auto seen = handler_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body.size(), atLimit.size());
}

TEST_F(SignallingServerTest, ServesConnectionsSideBySide) {
  // A connection in the middle of a request does not hold up the others.
  TestClient waiting(port());
  ASSERT_TRUE(waiting.connected());
  const std::string lateRequest = httpRequest("POST", "/sdp", R"({"sdp":"late"})");
  const size_t split = lateRequest.size() - 7;
  waiting.send(lateRequest.substr(0, split));

  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, i] {
      TestClient client(port());
      ASSERT_TRUE(client.connected());
      for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(client.exchange("GET", "/sdp").status, 200);
        EXPECT_EQ(client.exchange("POST", "/sdp", fmt::format("{}/{}", i, round)).status, 200);
      }
    });
  }
  for (std::thread& client : clients) client.join();

  waiting.send(lateRequest.substr(split));
  EXPECT_EQ(waiting.receive().status, 200);
  auto seen = handler_->seen();
  EXPECT_EQ(seen.size(), kClients * 10 + 1);
  EXPECT_EQ(seen.back().body, R"({"sdp":"late"})");
}

TEST_F(SignallingServerTest, ConnectionsBeyondTheLimitsGet503AndTheOthersStillGetThrough) {
  server_->close();
  start(onFreePort({.total = 4, .perAddress = 2, .requestTimeout = std::chrono::seconds(30)}));
  // Idle connections hold their places: two from one address, two from another.
  std::vector<std::unique_ptr<TestClient>> held;
  for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
    held.push_back(std::make_unique<TestClient>(port(), from));
    ASSERT_TRUE(held.back()->connected());
  }
  // The server takes connections in order: a request answered on the last one proves that all
  // of them were counted before the ones below come.
  EXPECT_EQ(held.back()->exchange("GET", "/sdp").status, 200);

  struct Case {
    const char* from;
    const char* why;
  };
  for (const Case& c : {Case{"127.0.0.2", "its address has two"}, Case{"127.0.0.4", "the server has four"}}) {
    TestClient refused(port(), c.from);
    ASSERT_TRUE(refused.connected()) << c.why;
    ReceivedResponse response = refused.exchange("GET", "/sdp");
    EXPECT_EQ(response.status, 503) << c.why;
    EXPECT_EQ(response.body, "too many connections\n") << c.why;
    EXPECT_EQ(response.header("Content-Type"), kPlainText) << c.why;
    EXPECT_TRUE(refused.endsStream()) << c.why;
  }

  // A connection that ends makes room again, once the server has seen it end.
  held.front().reset();
  bool served = false;
  for (int attempt = 0; attempt < 500 && !served; ++attempt) {
    TestClient next(port(), "127.0.0.4");
    served = next.exchange("GET", "/sdp").status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served);
  EXPECT_EQ(handler_->seen().back().peerAddress, "127.0.0.4");
}

TEST_F(SignallingServerTest, IdleConnectionsAndRequestsThatTakeTooLongAreEnded) {
  server_->close();
  start(onFreePort({.total = 8, .perAddress = 8, .requestTimeout = std::chrono::milliseconds(300)}));

  TestClient idle(port());
  ASSERT_TRUE(idle.connected());
  TestClient kept(port());
  ASSERT_TRUE(kept.connected());
  EXPECT_EQ(kept.exchange("GET", "/sdp").status, 200);
  // A request sent a byte at a time is never idle, but it is not done in time either.
  TestClient dripping(port());
  ASSERT_TRUE(dripping.connected());
  const std::string request = "GET /sdp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4000, 'a');
  bool ended = false;
  for (size_t i = 0; i < request.size() && !ended; ++i) {
    ended = !dripping.trySend(request.substr(i, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended || dripping.endsStream());
  EXPECT_TRUE(idle.endsStream());
  EXPECT_TRUE(kept.endsStream()) << "idle again after its request";
  EXPECT_EQ(handler_->seen().size(), 1u);
}

TEST_F(SignallingServerTest, CloseEndsEveryConnectionAndFreesThePortForGood) {
  TestClient idle(port());
  ASSERT_TRUE(idle.connected());
  EXPECT_EQ(idle.exchange("GET", "/sdp").status, 200);
  const int used = port();
  server_->close();
  EXPECT_TRUE(idle.endsStream());

  // Closed for good: starting again does nothing, so the port stays free.
  EXPECT_TRUE(server_->start());
  EXPECT_TRUE(listenTcp(used));
}

// Answers every request with an empty 200.
HttpResponse answerOk(const HttpRequest&) { return jsonResponse(200, ""); }

TEST(SignallingServer, CloseBeforeStartingLeavesItClosed) {
  SignallingServer server(answerOk, onFreePort());
  server.close();
  EXPECT_TRUE(server.start());
  EXPECT_EQ(server.port(), 0);
}

TEST(SignallingServer, ATakenPortIsTheErrorOfStart) {
  auto taken = listenTcp(0);
  ASSERT_TRUE(taken) << taken.error().message;
  int port = localTcpPort(taken->get()).value();
  SignallingServerOptions options;
  options.port = port;
  SignallingServer server(answerOk, options);
  auto started = server.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, fmt::format("listen tcp 0.0.0.0:{}: bind: address already in use", port));
}

}  // namespace
}  // namespace orvanta
