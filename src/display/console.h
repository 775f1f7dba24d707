#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvanta {

/// Where the virtual-terminal files live; the defaults are the fixed system paths.
struct ConsolePaths {
  /// The sysfs file naming the virtual terminal in the foreground (such as "tty1").
  std::string activeTerminalFile = "/sys/class/tty/tty0/active";
  /// The directory that the foreground terminal's name is appended to.
  std::string deviceDir = "/dev/";
  /// The devices tried after the foreground terminal, in this order.
  std::vector<std::string> fallbackDevices = {"/dev/tty0", "/dev/tty", "/dev/console"};
};

/// Opens the console device at `path` read-write, asks for graphics mode (KDSETMODE with
/// KD_GRAPHICS) and closes it again; fails when the device cannot be opened or refuses.
[[nodiscard]] Status setVTGraphics(const std::string& path);

/// Switches one console device to graphics mode; `setVTGraphics` unless a test replaces it.
using VTGraphicsSwitch = std::function<Status(const std::string& path)>;

/// The console devices and how one of them is switched to graphics mode.
struct ConsoleAccess {
  /// The candidate paths.
  ConsolePaths paths;
  /// The switch tried on each candidate.
  VTGraphicsSwitch setGraphics = setVTGraphics;
};

/// The console devices to try, in order: the foreground terminal when its sysfs file reads and
/// is not blank after trimming, then the fallback devices. Duplicates stay; nothing is cached.
[[nodiscard]] std::vector<std::string> vtGraphicsPaths(const ConsolePaths& paths = {});

/// Switches the first candidate of `vtGraphicsPaths` that accepts it to graphics mode and writes
/// a debug line naming it; when none accepts, nothing is reported.
void blankConsole(const ConsoleAccess& console = {});

}  // namespace orvanta
