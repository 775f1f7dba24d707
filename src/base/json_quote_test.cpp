#include "base/json_quote.h"

#include <string>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct EscapeCase {
  std::string input;
  std::string expected;
};

TEST(QuoteJsonHtmlSafe, EscapesLikeTheAgentExpects) {
  const EscapeCase cases[] = {
      {"7f3a", R"("7f3a")"},
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"("x\u2028y\u2029z")"},
      // Valid characters beyond ASCII stay as they are, up to the four-byte forms.
      {"Grüße €𝄞", "\"Grüße €𝄞\""},
      // Every byte that is not part of a valid sequence becomes one replacement character.
      {"a\xFFz", R"("a\ufffdz")"},
      {"\x80", R"("\ufffd")"},
      {"\xC3", R"("\ufffd")"},                       // cut short at the end
      {"\xE2\x82z", R"("\ufffd\ufffdz")"},           // cut short before ASCII
      {"\xC0\xAF", R"("\ufffd\ufffd")"},             // overlong
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},   // overlong three-byte form
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},   // surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},   // four-byte form cut short
  };
  for (const auto& c : cases) EXPECT_EQ(quoteJsonHtmlSafe(c.input), c.expected) << c.expected;
}

}  // namespace
}  // namespace orvanta
