/*
 * Drives `handleSdpRequest` directly, without sockets, against a real viewer slot on top of a fake
 * peer connection. Requests go in through `Endpoint::request`, and each result is checked twice
 * where it matters: in the HTTP response and in the remote descriptions that reached the fake. The
 * fake also plays the viewer, reporting refusal or streaming and holding up offer renewals, which
 * moves the slot from state to state.
 */
#include "webrtc/sdp_endpoint.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webrtc/testing/fake_peer_connection.h"
#include "webrtc/sdp_documents.h"

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using orvanta::testing::FakePeerConnection;
using orvanta::testing::Spending;

// Compared as whole vectors, so an extra, missing or reordered header fails a test.
const std::vector<HttpHeader> kJsonHeaders = {{"Content-Type", "application/json"}};
const std::vector<HttpHeader> kPlainTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"},
                                                   {"X-Content-Type-Options", "nosniff"}};

const SessionDescription kOffer{"offer", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"};

// A fake peer connection with its viewer slot.
struct Endpoint {
  // Must stay declared before `slot`, whose initializer uses it: members are initialized in order
  // of declaration.
  std::shared_ptr<FakePeerConnection> peer = std::make_shared<FakePeerConnection>(kOffer);
  std::shared_ptr<ViewerSlot> slot = ViewerSlot::create(peer).value();

  HttpResponse request(std::string_view method, std::string_view body = {}, std::string_view from = "10.0.0.1") {
    return handleSdpRequest(*slot, {method, kSdpPath, body, from});
  }
};

// Waits (bounded) until `done` holds; returns whether it did.
bool eventually(const std::function<bool()>& done) {
  // 2000 tries 5 ms apart give up after roughly ten seconds.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(SdpEndpoint, GetAnswersTheOfferDocumentOfTheCurrentOffer) {
  Endpoint endpoint;
  HttpResponse response = endpoint.request("GET", "ignored body");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, kJsonHeaders);
  // The line breaks inside the SDP are escaped in the JSON; the only raw line feed is the one that
  // ends the document.
  EXPECT_EQ(response.body, R"({"sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n","type":"offer"})"
                           "\n");
}

TEST(SdpEndpoint, PostAppliesTheSdpAsTheRemoteAnswerWhateverTypeItNames) {
  for (std::string_view body : {R"({"type":"answer","sdp":"v=0 a"})", R"({"type":"offer","sdp":"v=0 a"})",
                                R"({"sdp":"v=0 a"} and more)"}) {
    // Each body needs a fresh endpoint, since an answer already taken would turn the next POST
    // into a 409.
    Endpoint endpoint;
    HttpResponse response = endpoint.request("POST", body);
    EXPECT_EQ(response.status, 200) << body;
    EXPECT_EQ(response.headers, kJsonHeaders) << body;
    EXPECT_THAT(response.body, IsEmpty()) << body;
    // The peer is given the type "answer" even for the body that says "offer" and the one that
    // names no type.
    EXPECT_THAT(endpoint.peer->remoteDescriptions(), ElementsAre(FieldsAre("answer", "v=0 a"))) << body;
  }
}

TEST(SdpEndpoint, PostFailuresAreBadRequestsWithTheErrorText) {
  Endpoint endpoint;
  struct Case {
    std::string_view body;
    std::string message;  // the start of the body
  };
  const Case cases[] = {
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error"},
      {"sdp=v%3D0", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error"},
      {R"({"sdp":7})", R"(cannot read "sdp": want string, got number)"},
      {"[]", "an answer must be a JSON object, got array"},
  };
  for (const Case& c : cases) {
    HttpResponse response = endpoint.request("POST", c.body);
    EXPECT_EQ(response.status, 400) << c.body;
    EXPECT_EQ(response.headers, kPlainTextHeaders) << c.body;
    EXPECT_THAT(response.body, StartsWith(c.message)) << c.body;
    // The first line feed must be the last byte, so the error is one line; a text without a line
    // feed yields npos and fails as well.
    EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << c.body;
  }
  // None of the undecodable bodies got as far as the peer, which is why the cases can share one
  // endpoint.
  EXPECT_THAT(endpoint.peer->remoteDescriptions(), IsEmpty());

  // From here the document is readable and the peer connection does the refusing; its text comes
  // back with a line feed added.
  endpoint.peer->rejectRemoteDescriptions("failed to set remote answer sdp: no fingerprint");
  HttpResponse rejected = endpoint.request("POST", R"({"type":"answer","sdp":"v=0"})");
  EXPECT_EQ(rejected.status, 400);
  EXPECT_EQ(rejected.headers, kPlainTextHeaders);
  EXPECT_EQ(rejected.body, "failed to set remote answer sdp: no fingerprint\n");
}

// The steps build on each other, so their order matters: answer pending, viewer refused, offer
// renewed, second answer taken, viewer streaming.
TEST(SdpEndpoint, EachStateOfTheViewerSlotHasItsOwnStatus) {
  Endpoint endpoint;
  const std::string answer = R"({"sdp":"v=0 answer"})";
  EXPECT_EQ(endpoint.request("POST", answer, "10.0.0.1").status, 200);

  struct Step {
    const char* what;
    std::string_view method;
    std::string_view from;
    int status;
    const char* text;  // part of the plain-text body
  };
  auto check = [&](const Step& step) {
    HttpResponse response = endpoint.request(step.method, answer, step.from);
    EXPECT_EQ(response.status, step.status) << step.what;
    if (step.status != 200) {
      EXPECT_EQ(response.headers, kPlainTextHeaders) << step.what;
      EXPECT_THAT(response.body, HasSubstr(step.text)) << step.what;
    }
  };
  check({"another answer is pending", "POST", "10.0.0.2", 409, "pending"});
  check({"the offer is still served", "GET", "10.0.0.2", 200, ""});

  // The pending viewer is refused: the offer is renewed, which the test holds up.
  endpoint.peer->holdRenewals();
  endpoint.peer->reportViewer(ViewerState::kRefused);
  check({"no offer while it is renewed", "GET", "10.0.0.2", 503, "fresh offer"});
  check({"no answer while it is renewed", "POST", "10.0.0.2", 503, "no offer"});
  endpoint.peer->releaseRenewals();
  // The renewed offer need not be there as soon as the hold is lifted, so it is polled for.
  ASSERT_TRUE(eventually([&] { return endpoint.request("GET").status == 200; }));
  // `kOffer` has no such line, so this tells the renewed offer from the first one.
  EXPECT_THAT(endpoint.request("GET").body, HasSubstr("a=renewal:1"));

  check({"the dropped answer's address waits", "POST", "10.0.0.1", 429, "dropped"});
  check({"another address is taken", "POST", "10.0.0.2", 200, ""});
  endpoint.peer->reportViewer(ViewerState::kStreaming);
  check({"a verified viewer streams", "POST", "10.0.0.3", 400, "has its viewer"});
  // Only the two POSTs answered with 200 reached the peer; those answered with 409, 503, 429 and
  // 400 did not.
  EXPECT_EQ(endpoint.peer->remoteDescriptions().size(), 2u);
}

TEST(SdpEndpoint, OtherMethodsAreNotAllowed) {
  Endpoint endpoint;
  // HEAD is not treated as a GET, and the lower-case names fail because methods are compared byte
  // for byte.
  for (std::string_view method : {"PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "BREW", "get", "post", ""}) {
    HttpResponse response = endpoint.request(method, R"({"sdp":"v=0"})");
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(response.headers, kPlainTextHeaders) << method;
    EXPECT_EQ(response.body, "method not allowed\n") << method;
  }
  // The body sent was a readable answer, so this shows that the method alone kept it from the
  // peer.
  EXPECT_THAT(endpoint.peer->remoteDescriptions(), IsEmpty());
}

}  // namespace
}  // namespace orvanta
