/*
 * Builds a JSON string literal in one pass over the bytes. ASCII is copied or escaped byte by
 * byte, while a higher byte is first measured as the start of a UTF-8 sequence, which is then
 * copied whole, escaped or replaced. Each round moves forward by at least one byte, so malformed
 * input cannot stall the loop.
 */
#include "base/json_quote.h"

namespace orvanta {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of `text` that encodes a character
// beyond ASCII, or 0 when the first byte does not begin one (overlong forms, surrogates and
// code points above U+10FFFF are invalid).
size_t validSequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i, unsigned char low, unsigned char high) {
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
    // and nothing is read past it.
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // Needs a non-empty text; the caller's loop condition ensures that.
  const unsigned char first = byte(0);
  if (first >= 0xC2 && first <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // E0 needs a second byte from A0 up, as anything lower would fit a shorter form. ED allows at
    // most 9F, because ED A0 80 would be the surrogate U+D800.
    unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = first == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    unsigned char low = first == 0xF0 ? 0x90 : 0x80;
    unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

void appendUnicodeEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string quoteJsonHtmlSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const size_t length = validSequenceLength(text.substr(i));
    if (length == 0) {
      out += "\\ufffd";
      // Skips one byte only, so the next is judged afresh: E2 82 7A gives two replacements and
      // then "z".
      ++i;
      continue;
    }
    const std::string_view sequence = text.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      out += "\\u2028";
    } else if (sequence == "\xE2\x80\xA9") {
      out += "\\u2029";
    } else {
      out += sequence;
    }
    i += length;
  }
  out += '"';
  return out;
}

}  // namespace orvanta
