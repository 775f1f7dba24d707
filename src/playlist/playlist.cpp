#include "playlist/playlist.h"

#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/format.h"

namespace orvanta {
namespace {

using Json = nlohmann::json;

// The document fields a key can name.
enum class Field { None, ID, FileName, Type, Order, Duration, UpdatedAt, QrCode, Items };

struct FieldName {
  std::string_view name;
  Field field;
};

constexpr FieldName kPlaylistFields[] = {
    {"type", Field::Type},
    {"duration", Field::Duration},
    {"items", Field::Items},
};

constexpr FieldName kItemFields[] = {
    {"id", Field::ID},           {"fileName", Field::FileName},   {"type", Field::Type},
    {"order", Field::Order},     {"duration", Field::Duration},   {"updatedAt", Field::UpdatedAt},
    {"qrCode", Field::QrCode},
};

// Finds the field a key names, ignoring ASCII letter case. No two names in one table differ
// only in case, so an exact match is always the one found.
Field lookupField(std::span<const FieldName> fields, std::string_view key) {
  for (const FieldName& f : fields) {
    if (equalsIgnoringCase(f.name, key)) return f.field;
  }
  return Field::None;
}

// One JSON value event as the handler sees it; objects and arrays are their opening events.
struct Value {
  enum class Kind { Null, Bool, Integer, BigInteger, Float, String, Binary, Object, Array };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  std::string* text = nullptr;  // the decoded string for String
  std::string raw;              // the number as written for BigInteger and Float

  static Value of(Kind kind) {
    Value v;
    v.kind = kind;
    return v;
  }
};

// Names a value's JSON type for an error message; numbers that are not 64-bit integers show
// their text, strings never do.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Integer: return "integer";
    case Value::Kind::BigInteger: return fmt::format("integer {} outside the 64-bit range", v.raw);
    case Value::Kind::Float:
      // An integer literal too large even for the unsigned range arrives as a float.
      if (v.raw.find_first_of(".eE") == std::string::npos) {
        return fmt::format("integer {} outside the 64-bit range", v.raw);
      }
      return fmt::format("number {}", v.raw);
    case Value::Kind::String: return "string";
    case Value::Kind::Binary: return "binary";
    case Value::Kind::Object: return "object";
    case Value::Kind::Array: return "array";
  }
  return "value";
}

// Removes the "[json.exception.parse_error.101] " tag nlohmann puts before its message.
std::string_view withoutExceptionTag(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    if (size_t end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return message;
}

// Builds a Playlist from the parser's events in document order, so that a later key always
// overrides an earlier one, even a repeated identical key. Returning false stops the parse.
class PlaylistReader final : public nlohmann::json_sax<Json> {
 public:
  Playlist playlist;
  std::string error;

  bool null() override { return value(Value{}); }

  bool boolean(bool) override { return value(Value::of(Value::Kind::Bool)); }

  bool number_integer(number_integer_t v) override {
    Value event = Value::of(Value::Kind::Integer);
    event.integer = v;
    return value(event);
  }

  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      Value big = Value::of(Value::Kind::BigInteger);
      big.raw = std::to_string(v);
      return value(big);
    }
    return number_integer(static_cast<number_integer_t>(v));
  }

  bool number_float(number_float_t, const string_t& s) override {
    Value event = Value::of(Value::Kind::Float);
    event.raw = s;
    return value(event);
  }

  bool string(string_t& s) override {
    Value event = Value::of(Value::Kind::String);
    event.text = &s;
    return value(event);
  }

  bool binary(binary_t&) override { return value(Value::of(Value::Kind::Binary)); }

  bool start_object(std::size_t) override { return value(Value::of(Value::Kind::Object)); }

  bool start_array(std::size_t) override { return value(Value::of(Value::Kind::Array)); }

  bool key(string_t& k) override {
    if (skipDepth_ > 0) return true;
    key_ = std::move(k);
    field_ = lookupField(place_ == Place::Item ? std::span<const FieldName>(kItemFields)
                                               : std::span<const FieldName>(kPlaylistFields),
                         key_);
    return true;
  }

  bool end_object() override {
    if (skipDepth_ > 0) {
      --skipDepth_;
    } else if (place_ == Place::Item) {
      items_.push_back(std::move(item_));
      place_ = Place::Items;
    } else if (place_ == Place::Playlist) {
      place_ = Place::Done;
    }
    return true;
  }

  bool end_array() override {
    if (skipDepth_ > 0) {
      --skipDepth_;
    } else if (place_ == Place::Items) {
      playlist.Items = std::move(items_);
      items_.clear();
      place_ = Place::Playlist;
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = fmt::format("invalid JSON at byte {}: {}", position, withoutExceptionTag(ex.what()));
    return false;
  }

 private:
  // Where the next value event lands.
  enum class Place { Start, Playlist, Items, Item, Done };

  bool value(const Value& v) {
    if (skipDepth_ > 0) {
      if (v.kind == Value::Kind::Object || v.kind == Value::Kind::Array) ++skipDepth_;
      return true;
    }
    switch (place_) {
      case Place::Start:
        if (v.kind == Value::Kind::Null) {
          place_ = Place::Done;
          return true;
        }
        if (v.kind == Value::Kind::Object) {
          place_ = Place::Playlist;
          return true;
        }
        return reject(fmt::format("the document must be a JSON object, got {}", describe(v)));
      case Place::Items:
        if (v.kind == Value::Kind::Null) {
          items_.emplace_back();
          return true;
        }
        if (v.kind == Value::Kind::Object) {
          item_ = PlaylistItem{};
          place_ = Place::Item;
          return true;
        }
        return reject(
            fmt::format("cannot read items[{}]: want object, got {}", items_.size(), describe(v)));
      case Place::Playlist:
      case Place::Item:
        return fieldValue(v);
      case Place::Done:
        break;
    }
    return true;
  }

  // Stores the value of the key just read into its field.
  bool fieldValue(const Value& v) {
    if (field_ == Field::None) {
      if (v.kind == Value::Kind::Object || v.kind == Value::Kind::Array) skipDepth_ = 1;
      return true;
    }
    if (v.kind == Value::Kind::Null) return true;
    bool inItem = place_ == Place::Item;
    switch (field_) {
      case Field::ID: return setString(v, item_.ID);
      case Field::FileName: return setString(v, item_.FileName);
      case Field::Type: return setString(v, inItem ? item_.Type : playlist.Type);
      case Field::UpdatedAt: return setString(v, item_.UpdatedAt);
      case Field::QrCode: return setString(v, item_.QrCode);
      case Field::Order: return setInteger(v, item_.Order);
      case Field::Duration: return setInteger(v, inItem ? item_.Duration : playlist.Duration);
      case Field::Items:
        if (v.kind != Value::Kind::Array) return typeError("array", v);
        items_.clear();
        place_ = Place::Items;
        return true;
      case Field::None: break;
    }
    return true;
  }

  bool setString(const Value& v, std::string& out) {
    if (v.kind != Value::Kind::String) return typeError("string", v);
    out = std::move(*v.text);
    return true;
  }

  bool setInteger(const Value& v, int64_t& out) {
    if (v.kind != Value::Kind::Integer) return typeError("integer", v);
    out = v.integer;
    return true;
  }

  bool typeError(std::string_view want, const Value& v) {
    std::string where = place_ == Place::Item ? fmt::format(" of items[{}]", items_.size()) : "";
    return reject(fmt::format("cannot read {}{}: want {}, got {}", orvanta::quoted(key_), where,
                              want, describe(v)));
  }

  bool reject(std::string message) {
    error = std::move(message);
    return false;
  }

  Place place_ = Place::Start;
  size_t skipDepth_ = 0;  // > 0 while inside the object or array of an ignored key
  Field field_ = Field::None;
  std::string key_;  // the key as written, for error messages
  PlaylistItem item_;
  std::vector<PlaylistItem> items_;
};

// Normalises a slash-separated path as text: no empty or "." elements, ".." removes the
// element before it (and is dropped at the root), no trailing slash; "" becomes ".".
std::string cleanPath(std::string_view path) {
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return rooted ? std::string("/") : std::string(".");
  std::string out;
  for (std::string_view part : parts) {
    if (rooted || !out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace

Result<Playlist> decodePlaylist(std::string_view document) {
  // nlohmann skips a byte-order mark and stops at a NUL byte as if the text ended there, so
  // both are checked here; a raw NUL byte is never valid JSON.
  if (document.starts_with("\xEF\xBB\xBF")) {
    return fail("invalid JSON at byte 0: the document starts with a UTF-8 byte-order mark");
  }
  if (size_t nul = document.find('\0'); nul != std::string_view::npos) {
    return fail(fmt::format("invalid JSON at byte {}: NUL byte", nul));
  }
  PlaylistReader reader;
  try {
    if (!Json::sax_parse(document.begin(), document.end(), &reader)) {
      if (reader.error.empty()) return fail("invalid JSON");
      return fail(std::move(reader.error));
    }
  } catch (const Json::exception& e) {
    return fail(fmt::format("invalid JSON: {}", withoutExceptionTag(e.what())));
  }
  return std::move(reader.playlist);
}

Result<std::string> readPlaylistFile(const std::string& path) { return readFile(path); }

ItemKind itemKind(const PlaylistItem& item) {
  return asciiLower(trimSpace(item.Type)) == "video" ? ItemKind::Video : ItemKind::Image;
}

std::string_view kindName(ItemKind kind) { return kind == ItemKind::Video ? "video" : "image"; }

std::string mediaPath(std::string_view dir, std::string_view fileName) {
  // An empty element adds nothing, so an empty dir leaves the file name as it is.
  if (dir.empty()) return cleanPath(fileName);
  // The file name is cleaned as if the directory were the root, so ".." never climbs out of it.
  std::string confined = cleanPath("/" + std::string(fileName));
  std::string joined = cleanPath(dir);
  if (confined == "/") return joined;
  if (joined == "/") return confined;
  if (joined == ".") return confined.substr(1);
  return joined + confined;
}

int64_t imageDisplayTime(const PlaylistItem& item, const Playlist& playlist,
                         int64_t durationOverride) {
  if (durationOverride > 0) return durationOverride;
  if (item.Duration > 0) return item.Duration;
  return playlist.Duration;
}

}  // namespace orvanta
