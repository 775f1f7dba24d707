#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "geometry/orientation.h"

namespace orvanta {

/// The option values the player runs with; each member starts at the option's default.
struct CommandLineOptions {
  /// The directory that holds the images (-dir).
  std::string dir = "/etc/orvanta-display/playlist";
  /// The path of playlist.json (-playlist).
  std::string playlist = "/etc/orvanta-display/playlist/playlist.json";
  /// Whether images change with a fade (-fade).
  bool fade = false;
  /// The length of a fade in seconds (-fade-duration).
  long long fadeDuration = 1;
  /// The display time in seconds that replaces every image's own, 0 for none (-duration).
  long long duration = 0;
  /// The display rotation as given, not yet checked to lie between 0 and 3 (-display); see
  /// `displayOrientation`.
  long long display = 0;
  /// Whether to print the version and end (-version); the caller does the printing.
  bool version = false;
};

/// What parsing produced instead of options: the text for standard error and the exit status.
struct CommandLineExit {
  /// The exit status: 0 after a help request, 2 after a command-line error.
  int status = 0;
  /// The full text to write to standard error, ending in a line break.
  std::string stderrText;
};

/// Parses the command line `args` (args[0] is the program name) into option values, or yields
/// the usage text with status 0 for a help request and the problem plus usage with status 2.
[[nodiscard]] std::expected<CommandLineOptions, CommandLineExit> parseCommandLine(
    std::span<const std::string> args);

/// The orientation that -display gives in `options`; none unless its number lies between 0 and 3.
[[nodiscard]] std::optional<Orientation> displayOrientation(const CommandLineOptions& options);

/// The usage text: a "Usage of PROGRAM:" line and every option with its help text and default.
[[nodiscard]] std::string commandLineUsage(std::string_view programName);

}  // namespace orvanta
