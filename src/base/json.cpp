/*
 * Turns text into an ordered JSON tree, with the parser's exceptions converted to failed results,
 * and supplies key lookup and type names for the values of such a tree.
 */
#include "base/json.h"

#include "base/format.h"

namespace orvanta {

Result<nlohmann::ordered_json> parseJsonStrict(std::string_view text) {
  // Has to come before the parser, which skips a UTF-8 byte-order mark without complaint.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail("invalid character 'ï' looking for beginning of value");
  }
  if (trimSpace(text).empty()) return fail("unexpected end of JSON input");
  // The parser stops at a NUL byte as if the text ended there; never let it hide garbage.
  if (text.find('\0') != std::string_view::npos) return fail("invalid character NUL in JSON text");
  try {
    return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/true,
                                         /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

const nlohmann::ordered_json* findMemberFolded(const nlohmann::ordered_json& object,
                                               std::string_view name) {
  if (!object.is_object()) return nullptr;
  // The loop does not stop at a match, so a later key replaces an earlier one: of "debug" and then
  // "DEBUG", the value of "DEBUG" is returned. The pointer leads into `object` and must not
  // outlive it.
  const nlohmann::ordered_json* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalsIgnoringCase(it.key(), name)) folded = &it.value();
  }
  return folded;
}

std::string_view jsonTypeName(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::boolean: return "bool";
    case nlohmann::ordered_json::value_t::string: return "string";
    case nlohmann::ordered_json::value_t::array: return "array";
    case nlohmann::ordered_json::value_t::object: return "object";
    // The library keeps signed, unsigned and floating-point numbers as separate types; they share
    // this name.
    default: return "number";
  }
}

}  // namespace orvanta
