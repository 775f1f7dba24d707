/*
 * Prefixes text holding special characters with its byte length instead of escaping them: "a,b"
 * becomes "%3%a,b".
 */
#include "video/mpv_quoting.h"

#include <fmt/format.h>

namespace orvanta {

bool isPlainOptionText(std::string_view text) {
  // Unsigned, so that non-ASCII bytes compare as 0x80 and above.
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-' || c >= 0x80;
    if (!plain) return false;
  }
  return true;
}

std::string quoteMpvValue(std::string_view text) {
  if (isPlainOptionText(text)) return std::string(text);
  return fmt::format("%{}%{}", text.size(), text);
}

}  // namespace orvanta
