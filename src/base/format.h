#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvanta {

/// Renders a text in double quotes with backslash escapes (the log's %q form): control
/// characters, quotes, backslashes, non-printable characters and bytes that are not UTF-8 are
/// escaped; printable UTF-8 stays as it is.
[[nodiscard]] std::string quoted(std::string_view text);

/// Renders a list of texts as its elements separated by single blanks inside square brackets
/// (the log's %v form of a list): "[a b c]".
[[nodiscard]] std::string listText(std::span<const std::string> items);

/// Renders a flag as "true" or "false" (the log's %v form of a flag).
[[nodiscard]] constexpr std::string_view boolText(bool value) { return value ? "true" : "false"; }

/// Removes leading and trailing ASCII white space (blank, tab, line feed, carriage return,
/// vertical tab, form feed).
[[nodiscard]] std::string_view trimSpace(std::string_view text);

/// Lowers ASCII letters.
[[nodiscard]] std::string asciiLower(std::string_view text);

/// Compares two texts ignoring the letter case of ASCII letters.
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// Parses a decimal integer with an optional sign ("+" or "-") and nothing else; fails on an
/// empty text, any other character or a value outside the signed 64-bit range.
[[nodiscard]] bool parseDecimalInt64(std::string_view text, long long& out);

}  // namespace orvanta
