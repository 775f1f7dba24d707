/*
 * Turns text into readable or comparable forms and parses decimal integers, without consulting the
 * locale. Quoting walks the input one UTF-8 sequence at a time: the decoder judges validity, a
 * second check decides whether the character may appear as itself, and the rest becomes escapes.
 * Case folding touches ASCII letters only, so bytes of longer sequences pass unchanged.
 */
#include "base/format.h"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

namespace orvanta {
namespace {

// Decodes one UTF-8 sequence at the start of `s`. Returns the code point and its length, or
// length 0 when the first byte does not start a valid, shortest-form sequence.
struct Rune {
  char32_t value = 0;
  size_t length = 0;
};

Rune decodeRune(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unconditionally, so the input must not be empty; the loop in quoted sees
  // to that.
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    // The minimum rejects overlong forms: C0 80 would decode to 0, which is below 0x80.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {};
  }
  if (s.size() < len) return {};
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Surrogates and values beyond 0x10FFFF are not characters, even when their bytes are well
  // formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len};
}

// Format characters and separators that a terminal would not show as themselves.
bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  if (cp == 0xAD || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202E) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  return true;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    Rune r = decodeRune(text);
    if (r.length == 0) {
      // Just one byte is consumed, so decoding resumes at the next: E2 followed by "A" gives \xe2
      // and then a plain A.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    char32_t cp = r.value;
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrintable(cp)) {
      // The original bytes are copied, so valid characters need no encoding step.
      out.append(text.substr(0, r.length));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
          } else if (cp < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(cp));
          }
      }
    }
    text.remove_prefix(r.length);
  }
  out.push_back('"');
  return out;
}

std::string listText(std::span<const std::string> items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t begin = text.find_first_not_of(kSpace);
  // Text of nothing but white space has no first character to keep; without this return the
  // arithmetic below would run on npos.
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool parseDecimalInt64(std::string_view text, long long& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A sign alone is no number.
  if (text.empty()) return false;
  // Checking the digits first also rejects a second sign, as in "+-5".
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Parse the magnitude as unsigned so that the most negative value fits.
  unsigned long long magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Too many digits for 64 bits end here; out is assigned only on success, so a failed parse
  // leaves it as it was.
  if (ec != std::errc{} || ptr != text.data() + text.size()) return false;
  constexpr unsigned long long kMax = static_cast<unsigned long long>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return false;
    // The magnitude 9223372036854775808 has no positive signed counterpart to negate, so it maps
    // to the minimum directly.
    out = magnitude == kMax + 1 ? INT64_MIN : -static_cast<long long>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<long long>(magnitude);
  }
  return true;
}

}  // namespace orvanta
