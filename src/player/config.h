#pragma once

#include <string>
#include <optional>
#include <string_view>

#include "geometry/orientation.h"

namespace orvanta {

/// Where the player's configuration files live; the defaults are the fixed system paths.
struct ConfigPaths {
  std::string configJson = "/etc/orvanta-display/config.json";
  std::string orientationFile = "/etc/orvanta-display/orientation";
};

/// What the orientation file and the first pass over config.json yield.
struct DisplayConfig {
  Orientation orientation = Orientation::Upright;
  bool debug = false;
  bool testMode = false;
};

/// Reads the display orientation (the orientation file when it holds 0 to 3, else
/// `displayOption`) and the `debug` and `testMode` switches of config.json, which both read
/// false on any failure. Never fails and logs nothing.
[[nodiscard]] DisplayConfig readDisplayConfig(const ConfigPaths& paths, Orientation displayOption);

/// Reads the orientation file: its trimmed content as a decimal integer from 0 to 3, or none
/// when the file is missing, unreadable or holds anything else.
[[nodiscard]] std::optional<Orientation> readOrientationFile(const std::string& path);

/// Reads config.json for `qr`: true unless the file reads, decodes without error and holds
/// `qr` = false. Logs nothing.
[[nodiscard]] bool readQrEnabled(const std::string& configJsonPath);

/// The `debug` and `testMode` switches of a config.json text.
struct ConfigSwitches {
  bool debug = false;
  bool testMode = false;
};

/// Decodes the `debug` and `testMode` switches of a config.json text: both false unless it is
/// an object (or null) in which neither has a wrong type.
[[nodiscard]] ConfigSwitches decodeConfigSwitches(std::string_view configJson);

/// Decodes `qr` of a config.json text: true unless it is an object holding `qr` = false.
[[nodiscard]] bool decodeQrEnabled(std::string_view configJson);

/// Reads config.json for `embedVideo`, on its own: true only when the file reads, decodes
/// without error and holds `embedVideo` = true. A wrong type leaves it false and touches none
/// of the other switches. Logs nothing.
[[nodiscard]] bool readEmbedVideo(const std::string& configJsonPath);

/// Decodes `embedVideo` of a config.json text: true only for an object holding it as true.
[[nodiscard]] bool decodeEmbedVideo(std::string_view configJson);

}  // namespace orvanta

#include "playlist/slideshow_media.h"

namespace orvanta {

/// The picture memory budgets: the defaults for `physicalMemory` bytes of RAM, each replaced by
/// a whole number of MiB above 0 in `pictureMemoryMb` (ORVANTA_DISPLAY_PICTURE_MEMORY_MB, decoded
/// pixels) and `textureMemoryMb` (ORVANTA_DISPLAY_TEXTURE_MEMORY_MB, textures).
[[nodiscard]] PictureBudgets pictureBudgetsFor(uint64_t physicalMemory, std::string_view pictureMemoryMb,
                                               std::string_view textureMemoryMb);

/// The machine's RAM in bytes; 1 GiB when it cannot be read.
[[nodiscard]] uint64_t physicalMemoryBytes();

}  // namespace orvanta
