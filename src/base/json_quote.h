#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// Writes `text` as a JSON string in double quotes: the usual escapes, `<`, `>`, `&`, U+2028 and
/// U+2029 as `\u` escapes, and every byte that is not part of valid UTF-8 as `\ufffd`.
[[nodiscard]] std::string quoteJsonHtmlSafe(std::string_view text);

}  // namespace orvanta
