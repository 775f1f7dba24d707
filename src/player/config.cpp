#include "player/config.h"

#include <unistd.h>

#include <algorithm>

#include "base/file.h"
#include "base/format.h"
#include "base/json.h"

namespace orvanta {
namespace {

// Decodes the boolean `key` of a config.json object into `out`: absent or null leaves it, a
// value of another JSON type is an error.
bool decodeBool(const nlohmann::ordered_json& object, std::string_view key, bool& out) {
  const nlohmann::ordered_json* value = findMemberFolded(object, key);
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_boolean()) return false;
  out = value->get<bool>();
  return true;
}

// Parses a config.json text. A top-level null reads as an empty object; any other non-object
// value is an error (nullopt).
std::optional<nlohmann::ordered_json> configObject(std::string_view text) {
  auto json = parseJsonStrict(text);
  if (!json) return std::nullopt;
  if (json->is_null()) return nlohmann::ordered_json::object();
  if (!json->is_object()) return std::nullopt;
  return std::move(*json);
}

// Decodes a switch of a config.json text that is read on its own: `fallback` unless the text is
// an object holding `key` as a boolean.
bool decodeOwnSwitch(std::string_view configJson, std::string_view key, bool fallback) {
  auto object = configObject(configJson);
  if (!object) return fallback;
  bool value = fallback;
  if (!decodeBool(*object, key, value)) return fallback;
  return value;
}

}  // namespace

std::optional<Orientation> readOrientationFile(const std::string& path) {
  auto text = readFile(path);
  if (!text) return std::nullopt;
  long long value = 0;
  if (!parseDecimalInt64(trimSpace(*text), value)) return std::nullopt;
  return orientationFromQuarterTurns(value);
}

ConfigSwitches decodeConfigSwitches(std::string_view configJson) {
  auto object = configObject(configJson);
  if (!object) return {};
  ConfigSwitches switches;
  if (!decodeBool(*object, "debug", switches.debug) || !decodeBool(*object, "testMode", switches.testMode)) {
    return {};
  }
  return switches;
}

bool decodeQrEnabled(std::string_view configJson) { return decodeOwnSwitch(configJson, "qr", true); }

bool decodeEmbedVideo(std::string_view configJson) { return decodeOwnSwitch(configJson, "embedVideo", false); }

DisplayConfig readDisplayConfig(const ConfigPaths& paths, Orientation displayOption) {
  DisplayConfig config;
  config.orientation = readOrientationFile(paths.orientationFile).value_or(displayOption);
  if (auto text = readFile(paths.configJson)) {
    ConfigSwitches switches = decodeConfigSwitches(*text);
    config.debug = switches.debug;
    config.testMode = switches.testMode;
  }
  return config;
}

bool readQrEnabled(const std::string& configJsonPath) {
  auto text = readFile(configJsonPath);
  return !text || decodeQrEnabled(*text);
}

bool readEmbedVideo(const std::string& configJsonPath) {
  auto text = readFile(configJsonPath);
  return text && decodeEmbedVideo(*text);
}

}  // namespace orvanta

namespace orvanta {
namespace {

// A whole number of MiB above 0 in `text`, in bytes; `fallback` otherwise.
size_t mebibytesOr(std::string_view text, size_t fallback) {
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return fallback;
  }
  size_t value = std::stoul(std::string(text));
  return value == 0 ? fallback : value << 20;
}

}  // namespace

PictureBudgets pictureBudgetsFor(uint64_t physicalMemory, std::string_view pictureMemoryMb,
                                 std::string_view textureMemoryMb) {
  PictureBudgets budgets = defaultPictureBudgets(physicalMemory);
  budgets.pixelBytes = mebibytesOr(pictureMemoryMb, budgets.pixelBytes);
  budgets.textureBytes = mebibytesOr(textureMemoryMb, budgets.textureBytes);
  return budgets;
}

uint64_t physicalMemoryBytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace orvanta
