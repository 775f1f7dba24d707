#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace orvanta {

/// Parses one JSON value strictly: an empty text, a leading byte-order mark, a syntax error or
/// anything but white space after the value is an error. Object keys keep document order.
[[nodiscard]] Result<nlohmann::ordered_json> parseJsonStrict(std::string_view text);

/// Finds an object member whose key equals `name` without regard to ASCII letter case; of
/// several, the last one in the document wins. Returns nullptr when there is none.
[[nodiscard]] const nlohmann::ordered_json* findMemberFolded(const nlohmann::ordered_json& object,
                                                             std::string_view name);

/// The JSON type name of a value for error messages ("string", "number", "object", ...).
[[nodiscard]] std::string_view jsonTypeName(const nlohmann::ordered_json& value);

}  // namespace orvanta
