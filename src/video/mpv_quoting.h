#pragma once

#include <string>
#include <string_view>

namespace orvanta {

/// Whether `text` consists only of ASCII letters, digits, "/", ".", "_", "-" and non-ASCII
/// bytes: characters that neither mpv's sub-option parser nor libavfilter's parsers (nor
/// libavformat's "%d" file patterns) treat specially.
[[nodiscard]] bool isPlainOptionText(std::string_view text);

/// `text` as a sub-option value that mpv reads back unchanged: plain text as it is, any other
/// text in mpv's length-prefixed quoting "%N%text" (N its length in bytes).
[[nodiscard]] std::string quoteMpvValue(std::string_view text);

}  // namespace orvanta
