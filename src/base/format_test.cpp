/*
 * Pins down the exact results of the text helpers against literal expectations, with tables of
 * inputs for quoting and integer parsing and single calls for the rest.
 */
#include "base/format.h"

#include <climits>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Quoted, EscapesLikeTheLogShowsTexts) {
  struct Case {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", R"("")"},
      {"reload_playlist", R"("reload_playlist")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\t", R"("line\nnext\r\t")"},
      {std::string_view("\0\x01\x7f", 3), R"("\x00\x01\x7f")"},
      {"Grüße 📝", "\"Grüße 📝\""},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xc3", R"("\xc3")"},             // cut sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},     // overlong form
      {"\xe2\x80\xa8", R"("\u2028")"},   // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.in), c.want) << c.in;
}

TEST(ListText, BracketsAndSingleBlanks) {
  EXPECT_EQ(listText(std::vector<std::string>{}), "[]");
  EXPECT_EQ(listText(std::vector<std::string>{"--hwdec=auto"}), "[--hwdec=auto]");
  // Elements are neither quoted nor escaped, so three items, one of them holding a blank, read
  // like four.
  EXPECT_EQ(listText(std::vector<std::string>{"a", "b c", "d"}), "[a b c d]");
}

// Both ends of the 64-bit range parse, and one step beyond either end fails.
TEST(ParseDecimalInt64, SignDigitsAndRange) {
  struct Case {
    std::string_view in;
    bool ok;
    long long want;
  } cases[] = {
      {"0", true, 0},
      {"+3", true, 3},
      {"-1", true, -1},
      {"007", true, 7},
      {"9223372036854775807", true, LLONG_MAX},
      {"-9223372036854775808", true, LLONG_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"0x10", false, 0},
      {"1_000", false, 0},
      {"2.0", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 42, so a parse that reports success without storing its result is noticed.
    long long got = 42;
    EXPECT_EQ(parseDecimalInt64(c.in, got), c.ok) << c.in;
    // After a failure the output is left unchecked; the 0 in those rows is a filler.
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.in;
    }
  }
}

TEST(TextHelpers, TrimLowerAndFold) {
  EXPECT_EQ(trimSpace(" \t2\r\n"), "2");
  EXPECT_EQ(trimSpace(" \n "), "");
  EXPECT_EQ(asciiLower(" ViDeO "), " video ");
  EXPECT_TRUE(equalsIgnoringCase("testMode", "TESTMODE"));
  // A text that is merely a prefix of the other does not count as equal.
  EXPECT_FALSE(equalsIgnoringCase("testMode", "testMod"));
}

}  // namespace
}  // namespace orvanta
