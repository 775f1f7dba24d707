#include "player/config.h"

#include <unistd.h>

#include <algorithm>

#include "base/env.h"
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

bool decodeQrEnabled(std::string_view configJson) {
  auto object = configObject(configJson);
  if (!object) return true;
  bool qr = true;
  if (!decodeBool(*object, "qr", qr)) return true;
  return qr;
}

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

}  // namespace orvanta

namespace orvanta {
namespace {

// A whole number of MiB above 0 from the variable `name`, in bytes; `fallback` otherwise.
size_t mebibytesFromEnv(const char* name, size_t fallback) {
  std::string text = getEnv(name);
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return fallback;
  }
  size_t value = std::stoul(text);
  return value == 0 ? fallback : value << 20;
}

}  // namespace

PictureBudgets readPictureBudgets(uint64_t physicalMemory) {
  PictureBudgets budgets = defaultPictureBudgets(physicalMemory);
  budgets.pixelBytes = mebibytesFromEnv("ORVANTA_DISPLAY_PICTURE_MEMORY_MB", budgets.pixelBytes);
  budgets.textureBytes = mebibytesFromEnv("ORVANTA_DISPLAY_TEXTURE_MEMORY_MB", budgets.textureBytes);
  return budgets;
}

uint64_t physicalMemoryBytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace orvanta
