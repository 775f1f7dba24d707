/*
 * Checks which texts the strict parser accepts and how member lookup treats letter case, repeated
 * keys and values that are not objects.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(ParseJsonStrict, RejectsWhatIsNotExactlyOneValue) {
  // The explicit length 4 keeps the NUL and the "x" behind it in the last text.
  for (std::string_view bad : std::initializer_list<std::string_view>{"", "  \n", "\xEF\xBB\xBF{}", "{} x", "{}{}", "{", "{'a':1}",
                               "{\"a\":1,}", "// c\n{}",
                               std::string_view("{}\0x", 4)}) {
    EXPECT_FALSE(parseJsonStrict(bad)) << bad;
  }
  for (std::string_view good : {"{}", " {\"a\":[1,2]} \n", "null", "3"}) {
    EXPECT_TRUE(parseJsonStrict(good)) << good;
  }
}

TEST(FindMemberFolded, LastKeyMatchingWithoutCaseWins) {
  auto doc = parseJsonStrict(R"({"debug":true,"other":1,"DEBUG":false})").value();
  ASSERT_NE(findMemberFolded(doc, "debug"), nullptr);
  // Both "debug" and "DEBUG" match; false shows that the later one was taken.
  EXPECT_EQ(*findMemberFolded(doc, "debug"), false);
  EXPECT_EQ(*findMemberFolded(doc, "Other"), 1);
  EXPECT_EQ(findMemberFolded(doc, "qr"), nullptr);
  EXPECT_EQ(findMemberFolded(nlohmann::ordered_json::array(), "qr"), nullptr);
}

}  // namespace
}  // namespace orvanta
