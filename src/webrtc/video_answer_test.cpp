/*
 * Runs a table of hand-written SDP answers through checkVideoAnswer and compares the outcome with
 * the expected error text, or with success where that text is null. A helper supplies the session
 * lines and the fixed parts of the video section, so a row shows just what sets it apart.
 */
#include "webrtc/video_answer.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::HasSubstr;

// An answer to the send-only VP8 offer, its video section made of `mediaLine` and `lines`.
std::string answer(const std::string& mediaLine, const std::string& lines) {
  // `mediaLine` comes without a line end, while `lines` must bring its own after each attribute.
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video0\r\n" + mediaLine +
         "\r\nc=IN IP4 0.0.0.0\r\na=mid:video0\r\n" + lines;
}

TEST(CheckVideoAnswerTest, TakesOnlyAnswersThatReceiveVp8Video) {
  const std::string vp8 = "a=rtpmap:96 VP8/90000\r\n";
  const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96";
  struct Case {
    const char* name;
    std::string sdp;
    const char* error;  // null for an answer that must be taken
  };
  // The checks run in a fixed order and the first failure decides the text, so a refused row
  // should be sound in everything checked before its own defect. The audio row, for example, still
  // maps VP8. In "VP8 mapped but not listed" the rtpmap names 96 but the media line offers 97, so
  // the mapping counts for nothing.
  const Case cases[] = {
      {"recvonly", answer(video, "a=recvonly\r\n" + vp8), nullptr},
      {"sendrecv", answer(video, "a=sendrecv\r\n" + vp8), nullptr},
      {"no direction", answer(video, vp8), nullptr},
      {"lower-case codec, other payload type", answer("m=video 9 UDP/TLS/RTP/SAVPF 100", "a=rtpmap:100 vp8/90000\r\n"),
       nullptr},
      {"VP8 among others", answer("m=video 9 UDP/TLS/RTP/SAVPF 97 96", "a=rtpmap:97 H264/90000\r\n" + vp8), nullptr},
      {"DTLS client", answer(video, "a=setup:active\r\n" + vp8), nullptr},
      {"DTLS server", answer(video, "a=setup:passive\r\n" + vp8), nullptr},
      {"empty", "", "invalid SDP"},
      {"garbage", "this is not a session description", "no media section"},
      {"session only", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", "no media section"},
      {"audio", answer("m=audio 9 UDP/TLS/RTP/SAVPF 96", vp8), "no video"},
      {"rejected (port 0)", answer("m=video 0 UDP/TLS/RTP/SAVPF 96", vp8), "rejects the video"},
      {"inactive", answer(video, "a=inactive\r\n" + vp8), "inactive"},
      {"sendonly", answer(video, "a=sendonly\r\n" + vp8), "sendonly"},
      {"unknown codec", answer(video, "a=rtpmap:96 XYZ/90000\r\n"), "no VP8"},
      {"VP8 at another clock rate", answer(video, "a=rtpmap:96 VP8/48000\r\n"), "no VP8"},
      {"VP8 mapped but not listed", answer("m=video 9 UDP/TLS/RTP/SAVPF 97", vp8), "no VP8"},
      {"DTLS role left open", answer(video, "a=setup:actpass\r\n" + vp8), "DTLS role is actpass"},
      {"DTLS role left open for the session", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=setup:actpass\r\n" +
           video + "\r\n" + vp8, "DTLS role is actpass"},
      {"connection held", answer(video, "a=setup:holdconn\r\n" + vp8), "DTLS role is holdconn"},
  };
  for (const Case& c : cases) {
    Status checked = checkVideoAnswer(c.sdp);
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().message;
    } else {
      // Has to be an ASSERT, because the next line reads the error, which exists only after a
      // failure. It ends the whole test, leaving later rows unchecked.
      ASSERT_FALSE(checked) << c.name;
      // A substring is enough: "invalid SDP" also matches "invalid SDP: empty".
      EXPECT_THAT(checked.error().message, HasSubstr(c.error)) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvanta
