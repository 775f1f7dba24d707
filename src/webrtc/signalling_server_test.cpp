#include "webrtc/signalling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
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
#include "webrtc/fake_peer_connection.h"
#include "webrtc/http_response.h"

namespace orvanta {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;
using orvanta::testing::FakePeerConnection;

const SessionDescription kOffer{"offer", "v=0\r\na=group:BUNDLE <0>\r\n"};
constexpr std::string_view kOfferDocument =
    "{\"sdp\":\"v=0\\r\\na=group:BUNDLE \\u003c0\\u003e\\r\\n\",\"type\":\"offer\"}\n";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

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

// A keep-alive HTTP/1.1 connection to 127.0.0.1:port that sends raw requests and reads the
// responses by their Content-Length.
class TestClient {
 public:
  explicit TestClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<in_port_t>(port));
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd_.reset();
  }

  [[nodiscard]] bool connected() const { return fd_.valid(); }

  // Sends `request` as it is.
  void send(std::string_view request) { EXPECT_TRUE(sendAll(fd_.get(), request)); }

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

// A signalling server serving a fake peer connection on a free port.
class SignallingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server_.start();
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_GT(server_.port(), 0);
  }

  std::shared_ptr<FakePeerConnection> peer_ = std::make_shared<FakePeerConnection>(kOffer);
  SignallingServer server_{peer_, 0};
};

TEST_F(SignallingServerTest, AnswersTheEndpointAtItsExactPathOnly) {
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
      {"GET", "/", "", 404, kPlainText, Eq("not found\n")},
      {"GET", "/sdp/", "", 404, kPlainText, Eq("not found\n")},
      {"GET", "/SDP", "", 404, kPlainText, Eq("not found\n")},
      {"POST", "/offer", R"({"sdp":"v=0"})", 404, kPlainText, Eq("not found\n")},
  };
  // Headers the library adds; every other one must be ours.
  const std::set<std::string> framing = {"content-length", "date", "connection"};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.method, c.target, c.body));
    TestClient client(server_.port());
    ASSERT_TRUE(client.connected());
    ReceivedResponse response = client.exchange(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.header("Content-Type"), c.contentType);
    EXPECT_THAT(response.body, c.responseBody);
    std::vector<std::string> ours;
    for (const HttpHeader& h : response.headers) {
      if (!framing.contains(asciiLower(h.name))) ours.push_back(h.name + ": " + h.value);
    }
    if (c.status == 200) {
      EXPECT_THAT(ours, ElementsAre("Content-Type: application/json"));
    } else {
      EXPECT_THAT(ours, ElementsAre("Content-Type: text/plain; charset=utf-8",
                                    "X-Content-Type-Options: nosniff"));
    }
  }
  EXPECT_THAT(peer_->remoteDescriptions(), ElementsAre(FieldsAre("answer", "v=0 answer")));
}

TEST_F(SignallingServerTest, CollectsBodiesThatArriveInPiecesOncePerRequest) {
  TestClient client(server_.port());
  ASSERT_TRUE(client.connected());

  // Larger than one read of the library, so the body reaches the handler in several pieces.
  std::string bigSdp = "v=0\r\n";
  while (bigSdp.size() < (256 << 10)) {
    bigSdp += fmt::format("a=candidate:{} 1 udp 1 10.0.0.1 9 typ host\r\n", bigSdp.size());
  }
  const std::string bigDocument = R"({"type":"answer","sdp":)" + quoteJsonHtmlSafe(bigSdp) + "}";
  ReceivedResponse big = client.exchange("POST", "/sdp", bigDocument);
  EXPECT_EQ(big.status, 200) << big.body;

  // The same connection, chunked this time; the body starts afresh.
  client.send("POST /sdp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\n{\"sdp\r\n"
              "9\r\n\":\"v=0 ch\r\n"
              "7\r\nunked\"}\r\n"
              "0\r\n\r\n");
  ReceivedResponse chunked = client.receive();
  EXPECT_EQ(chunked.status, 200) << chunked.body;

  auto remote = peer_->remoteDescriptions();
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_TRUE(remote[0].sdp == bigSdp) << "size " << remote[0].sdp.size() << ", want " << bigSdp.size();
  EXPECT_EQ(remote[1].sdp, "v=0 chunked");
}

TEST_F(SignallingServerTest, ServesConnectionsSideBySide) {
  // A connection in the middle of a request does not hold up the others.
  TestClient waiting(server_.port());
  ASSERT_TRUE(waiting.connected());
  const std::string lateRequest = httpRequest("POST", "/sdp", R"({"sdp":"late"})");
  const size_t split = lateRequest.size() - 7;
  waiting.send(lateRequest.substr(0, split));

  constexpr int kClients = 8;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, i] {
      TestClient client(server_.port());
      ASSERT_TRUE(client.connected());
      for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(client.exchange("GET", "/sdp").body, kOfferDocument);
        EXPECT_EQ(client.exchange("POST", "/sdp", fmt::format(R"({{"sdp":"{}/{}"}})", i, round)).status, 200);
      }
    });
  }
  for (std::thread& client : clients) client.join();

  waiting.send(lateRequest.substr(split));
  EXPECT_EQ(waiting.receive().status, 200);
  auto remote = peer_->remoteDescriptions();
  EXPECT_EQ(remote.size(), kClients * 5 + 1);
  EXPECT_EQ(remote.back().sdp, "late");
}

TEST_F(SignallingServerTest, CloseEndsListenAndServeAndEveryConnection) {
  Status served = fail("listenAndServe has not returned");
  std::thread serving([&] { served = server_.listenAndServe(); });

  TestClient idle(server_.port());
  ASSERT_TRUE(idle.connected());
  EXPECT_EQ(idle.exchange("GET", "/sdp").status, 200);
  server_.close();
  serving.join();
  EXPECT_TRUE(served) << served.error().message;
  EXPECT_TRUE(idle.endsStream());

  // Closed for good: serving again returns at once without listening, so the port is free.
  EXPECT_TRUE(server_.listenAndServe());
  EXPECT_TRUE(listenTcp(server_.port()));
}

TEST(SignallingServer, CloseBeforeServingMakesListenAndServeReturnAtOnce) {
  SignallingServer server(std::make_shared<FakePeerConnection>(kOffer), 0);
  server.close();
  EXPECT_TRUE(server.listenAndServe());
  EXPECT_EQ(server.port(), 0);
}

TEST(SignallingServer, ATakenPortIsTheErrorOfListenAndServe) {
  auto taken = listenTcp(0);
  ASSERT_TRUE(taken) << taken.error().message;
  int port = localTcpPort(taken->get()).value();
  SignallingServer server(std::make_shared<FakePeerConnection>(kOffer), port);
  auto served = server.listenAndServe();
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message, fmt::format("listen tcp 0.0.0.0:{}: bind: address already in use", port));
}

}  // namespace
}  // namespace orvanta
