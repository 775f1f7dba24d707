#pragma once

#include <string>

namespace orvanta {

/// Where the player's configuration files live; the defaults are the fixed system paths.
struct ConfigPaths {
  std::string configJson = "/etc/orvanta-display/config.json";
  std::string orientationFile = "/etc/orvanta-display/orientation";
};

/// What the orientation file and the first pass over config.json yield.
struct DisplayConfig {
  int orientation = 0;
  bool debug = false;
  bool testMode = false;
};

/// Reads the display orientation (the orientation file when it holds 0 to 3, else
/// `displayOption`) and the `debug` and `testMode` switches of config.json, which both read
/// false on any failure. Never fails and logs nothing.
[[nodiscard]] DisplayConfig readDisplayConfig(const ConfigPaths& paths, int displayOption);

/// Reads the orientation file: its trimmed content as a decimal integer from 0 to 3, or -1
/// when the file is missing, unreadable or holds anything else.
[[nodiscard]] int readOrientationFile(const std::string& path);

/// Reads config.json for `qr`: true unless the file reads, decodes without error and holds
/// `qr` = false. Logs nothing.
[[nodiscard]] bool readQrEnabled(const std::string& configJsonPath);

}  // namespace orvanta
