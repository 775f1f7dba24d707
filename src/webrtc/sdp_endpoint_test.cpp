#include "webrtc/sdp_endpoint.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webrtc/fake_peer_connection.h"
#include "webrtc/sdp_documents.h"

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using orvanta::testing::FakePeerConnection;

const std::vector<HttpHeader> kJsonHeaders = {{"Content-Type", "application/json"}};
const std::vector<HttpHeader> kPlainTextHeaders = {{"Content-Type", "text/plain; charset=utf-8"},
                                                   {"X-Content-Type-Options", "nosniff"}};

const SessionDescription kOffer{"offer", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"};

TEST(SdpEndpoint, GetAnswersTheOfferDocumentOfTheLocalDescription) {
  FakePeerConnection peer(kOffer);
  HttpResponse response = handleSdpRequest(peer, "GET", "ignored body");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, kJsonHeaders);
  EXPECT_EQ(response.body, R"({"sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n","type":"offer"})"
                           "\n");

  peer.close();
  response = handleSdpRequest(peer, "GET", "");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.headers, kPlainTextHeaders);
  EXPECT_EQ(response.body, std::string(FakePeerConnection::kClosed) + "\n");
}

TEST(SdpEndpoint, PostAppliesTheSdpAsTheRemoteAnswerWhateverTypeItNames) {
  FakePeerConnection peer(kOffer);
  for (std::string_view body : {R"({"type":"answer","sdp":"v=0 a"})", R"({"type":"offer","sdp":"v=0 b"})",
                                R"({"sdp":"v=0 c"} and more)"}) {
    HttpResponse response = handleSdpRequest(peer, "POST", body);
    EXPECT_EQ(response.status, 200) << body;
    EXPECT_EQ(response.headers, kJsonHeaders) << body;
    EXPECT_THAT(response.body, IsEmpty()) << body;
  }
  EXPECT_THAT(peer.remoteDescriptions(),
              ElementsAre(FieldsAre("answer", "v=0 a"), FieldsAre("answer", "v=0 b"),
                          FieldsAre("answer", "v=0 c")));
}

TEST(SdpEndpoint, PostFailuresAreBadRequestsWithTheErrorText) {
  FakePeerConnection peer(kOffer);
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
    HttpResponse response = handleSdpRequest(peer, "POST", c.body);
    EXPECT_EQ(response.status, 400) << c.body;
    EXPECT_EQ(response.headers, kPlainTextHeaders) << c.body;
    EXPECT_THAT(response.body, StartsWith(c.message)) << c.body;
    EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << c.body;
  }
  EXPECT_THAT(peer.remoteDescriptions(), IsEmpty());

  peer.rejectRemoteDescriptions("failed to set remote answer sdp: no fingerprint");
  HttpResponse rejected = handleSdpRequest(peer, "POST", R"({"type":"answer","sdp":"v=0"})");
  EXPECT_EQ(rejected.status, 400);
  EXPECT_EQ(rejected.headers, kPlainTextHeaders);
  EXPECT_EQ(rejected.body, "failed to set remote answer sdp: no fingerprint\n");
}

TEST(SdpEndpoint, OtherMethodsAreNotAllowed) {
  FakePeerConnection peer(kOffer);
  for (std::string_view method : {"PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "BREW", "get", "post", ""}) {
    HttpResponse response = handleSdpRequest(peer, method, R"({"sdp":"v=0"})");
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(response.headers, kPlainTextHeaders) << method;
    EXPECT_EQ(response.body, "method not allowed\n") << method;
  }
  EXPECT_THAT(peer.remoteDescriptions(), IsEmpty());
}

}  // namespace
}  // namespace orvanta
