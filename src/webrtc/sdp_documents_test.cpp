#include "webrtc/sdp_documents.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanta {
namespace {

using ::testing::StartsWith;

TEST(EncodeOfferDocument, WritesSdpThenTypeQuotedHtmlSafeWithALineFeed) {
  SessionDescription offer{"offer", "v=0\r\na=x:<\"&\">\\\r\n"};
  EXPECT_EQ(encodeOfferDocument(offer),
            R"({"sdp":"v=0\r\na=x:\u003c\"\u0026\"\u003e\\\r\n","type":"offer"})"
            "\n");
  EXPECT_EQ(encodeOfferDocument({}), "{\"sdp\":\"\",\"type\":\"\"}\n");
}

TEST(DecodeAnswerDocument, ReadsTypeAndSdpFromTheFirstValue) {
  struct Case {
    std::string_view body;
    std::string type;
    std::string sdp;
  };
  const Case cases[] = {
      {R"({"type":"answer","sdp":"v=0\r\na=\u003c"})", "answer", "v=0\r\na=<"},
      {" \n{\"sdp\":\"a\"}", "", "a"},
      // Only the first value counts; whatever follows it is never looked at.
      {R"({"sdp":"a"}{"sdp":"b"})", "", "a"},
      {R"({"sdp":"a"} trailing ] garbage)", "", "a"},
      {R"(null {)", "", ""},
      {"{}", "", ""},
      // Keys are matched without regard to case; of keys naming the same member, the later wins.
      {R"({"SDP":"a","Type":"answer"})", "answer", "a"},
      {R"({"sdp":"first","SDP":"later"})", "", "later"},
      {R"({"SDP":"first","sdp":"second","Sdp":"third"})", "", "third"},
      {R"({"Sdp":"1","sDP":"2"})", "", "2"},
      {R"({"sdp":"1","sdp":"2"})", "", "2"},
      // Null leaves a member as it is.
      {R"({"sdp":null,"type":null})", "", ""},
      {R"({"sdp":"a","sdp":null})", "", "a"},
      // Other keys are ignored, whatever they hold; so are members of nested values.
      {R"({"x":{"sdp":5},"y":[1,{"sdp":"no"}],"sdpx":2,"sdp":"a"})", "", "a"},
  };
  for (const Case& c : cases) {
    auto answer = decodeAnswerDocument(c.body);
    ASSERT_TRUE(answer) << c.body << ": " << answer.error().message;
    EXPECT_EQ(answer->type, c.type) << c.body;
    EXPECT_EQ(answer->sdp, c.sdp) << c.body;
  }
}

TEST(DecodeAnswerDocument, TextThatIsNotAJsonValueFailsWithTheDecodersMessage) {
  for (std::string_view body : {"", "  \r\n", "not json", "{\"sdp\":\"a\"", "{'sdp':'a'}",
                                "{\"sdp\":\"a\",}", "{\"sdp\":\"line\nbreak\"}",
                                // A syntax error in the value wins over a type error before it.
                                "{\"sdp\":5,"}) {
    auto answer = decodeAnswerDocument(body);
    ASSERT_FALSE(answer) << body;
    EXPECT_THAT(answer.error().message, StartsWith("[json.exception.parse_error.101] parse error at line"))
        << body;
  }
  auto empty = decodeAnswerDocument("");
  ASSERT_FALSE(empty);
  EXPECT_THAT(empty.error().message, ::testing::HasSubstr("unexpected end of input"));

  auto marked = decodeAnswerDocument("\xEF\xBB\xBF{\"sdp\":\"a\"}");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().message, "invalid character 'ï' looking for beginning of value");
}

TEST(DecodeAnswerDocument, ValuesOfTheWrongTypeFailNamingThem) {
  struct Case {
    std::string_view body;
    std::string message;
  };
  const Case cases[] = {
      {R"({"sdp":5})", R"(cannot read "sdp": want string, got number)"},
      {R"({"SDP":{"a":"b"}})", R"(cannot read "SDP": want string, got object)"},
      {R"({"type":true,"sdp":"a"})", R"(cannot read "type": want string, got bool)"},
      {R"({"sdp":["a"]})", R"(cannot read "sdp": want string, got array)"},
      // Every key naming a member is read, even one that a better match would override.
      {R"({"sdp":"a","Sdp":1.5})", R"(cannot read "Sdp": want string, got number)"},
      // The first of several is reported.
      {R"({"type":1,"sdp":false})", R"(cannot read "type": want string, got number)"},
      {R"(["sdp"])", "an answer must be a JSON object, got array"},
      {R"("v=0")", "an answer must be a JSON object, got string"},
      {"-3 trailing", "an answer must be a JSON object, got number"},
      {"false", "an answer must be a JSON object, got bool"},
  };
  for (const Case& c : cases) {
    auto answer = decodeAnswerDocument(c.body);
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error().message, c.message) << c.body;
  }
}

}  // namespace
}  // namespace orvanta
