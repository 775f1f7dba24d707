#include "webrtc/sdp_documents.h"

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_quote.h"

namespace orvanta {
namespace {

using Json = nlohmann::json;

// A member of the answer: its name and where its value goes.
struct AnswerMember {
  std::string_view name;
  std::string* value;
};

// Receives the parser's events for one JSON value and keeps the string members "type" and
// "sdp" of a top-level object. Only the first type error is kept; the parse goes on, so a syntax
// error later in the value still wins over it, and the parser stops after the value.
class AnswerReader {
 public:
  explicit AnswerReader(SessionDescription& answer)
      : members_{AnswerMember{"type", &answer.type}, AnswerMember{"sdp", &answer.sdp}} {}

  // The first syntax error, else the first type error, if any.
  [[nodiscard]] std::optional<std::string> error() const {
    return syntaxError_ ? syntaxError_ : typeError_;
  }

  bool null() { return value("null"); }
  bool boolean(bool) { return value("bool"); }
  bool number_integer(Json::number_integer_t) { return value("number"); }
  bool number_unsigned(Json::number_unsigned_t) { return value("number"); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value("number"); }
  bool string(Json::string_t& text) { return value("string", &text); }
  bool binary(Json::binary_t&) { return value("binary"); }

  bool start_object(std::size_t) {
    if (depth_ == 0) topIsObject_ = true;
    value("object");
    ++depth_;
    return true;
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) {
    value("array");
    ++depth_;
    return true;
  }
  bool end_array() { return leave(); }

  bool key(Json::string_t& name) {
    if (depth_ != 1) return true;
    key_ = name;
    member_ = nullptr;
    for (AnswerMember& member : members_) {
      if (equalsIgnoringCase(name, member.name)) member_ = &member;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    syntaxError_ = e.what();
    return false;
  }

 private:
  bool leave() {
    --depth_;
    return true;
  }

  // Takes a value of JSON type `typeName` at the current depth; `text` holds a string's text.
  bool value(std::string_view typeName, std::string* text = nullptr) {
    if (depth_ == 0) {
      if (typeName != "object" && typeName != "null") {
        noteTypeError(fmt::format("an answer must be a JSON object, got {}", typeName));
      }
      return true;
    }
    if (depth_ != 1 || !topIsObject_ || member_ == nullptr || typeName == "null") return true;
    if (text == nullptr) {
      noteTypeError(fmt::format("cannot read {}: want string, got {}", orvanta::quoted(key_), typeName));
    } else {
      *member_->value = std::move(*text);  // in document order, so a later key wins
    }
    return true;
  }

  void noteTypeError(std::string message) {
    if (!typeError_) typeError_ = std::move(message);
  }

  AnswerMember members_[2];
  std::size_t depth_ = 0;     // containers open around the next event
  bool topIsObject_ = false;  // the top-level value is an object
  std::string key_;           // the last key of the top-level object, as written
  AnswerMember* member_ = nullptr;  // the member that key_ names, if any
  std::optional<std::string> syntaxError_;
  std::optional<std::string> typeError_;
};

}  // namespace

std::string encodeOfferDocument(const SessionDescription& description) {
  return fmt::format("{{\"sdp\":{},\"type\":{}}}\n", quoteJsonHtmlSafe(description.sdp),
                     quoteJsonHtmlSafe(description.type));
}

Result<SessionDescription> decodeAnswerDocument(std::string_view body) {
  // The decoder would skip a byte-order mark, but a JSON text never starts with one.
  if (body.starts_with("\xEF\xBB\xBF")) return fail("invalid character 'ï' looking for beginning of value");
  SessionDescription answer;
  AnswerReader reader(answer);
  try {
    static_cast<void>(Json::sax_parse(body.begin(), body.end(), &reader, Json::input_format_t::json,
                                      /*strict=*/false));
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (auto error = reader.error()) return fail(std::move(*error));
  return answer;
}

}  // namespace orvanta
