/*
 * Turns the argument list into option values, driven by one table that pairs each option name with
 * the member it fills. The parser splits an argument into name and value, looks the name up, and
 * lets the type of the member decide how the value is read. The same table, with a
 * default-constructed options object, yields the usage text, which is also appended to each error.
 * Parsing stops at the first problem or help request, and the values read until then are dropped.
 */
#include "player/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/format.h"

namespace orvanta {
namespace {

constexpr int kHelpStatus = 0;
constexpr int kErrorStatus = 2;

// Where an option's value lives; the alternative also says how its text is read.
using OptionTarget = std::variant<std::string CommandLineOptions::*,
                                  long long CommandLineOptions::*, bool CommandLineOptions::*>;

// `name` is stored without dashes, as the parser looks it up after stripping them.
struct OptionSpec {
  std::string_view name;
  OptionTarget target;
  std::string_view help;
};

// The array size must match the number of entries: with a larger size, the extra entries would
// hold a null member pointer, which `defaultText` would dereference.
constexpr std::array<OptionSpec, 7> kOptions{{
    {"dir", &CommandLineOptions::dir, "Verzeichnis der Bilder"},
    {"playlist", &CommandLineOptions::playlist, "Pfad zur playlist.json"},
    {"fade", &CommandLineOptions::fade, "Fade-Effekt aktivieren"},
    {"fade-duration", &CommandLineOptions::fadeDuration,
     "Dauer des Fades in Sekunden (wenn aktiviert)"},
    {"duration", &CommandLineOptions::duration,
     "Überschreibt alle Bild-Durationen aus playlist.json"},
    {"display", &CommandLineOptions::display,
     "Display-Rotation: 0=0°, 1=90°, 2=180°, 3=270° (im Uhrzeigersinn)"},
    {"version", &CommandLineOptions::version, "Zeige Version und beende"},
}};

// The match is exact and case-sensitive. The pointer stays valid because it refers to the static
// table.
const OptionSpec* findOption(std::string_view name) {
  auto it = std::ranges::find(kOptions, name, &OptionSpec::name);
  return it == kOptions.end() ? nullptr : &*it;
}

bool isBoolean(const OptionSpec& spec) {
  return std::holds_alternative<bool CommandLineOptions::*>(spec.target);
}

// Accepts just these spellings; "tRUE", "yes" and the empty text yield nullopt, which the caller
// reports as a parse error.
std::optional<bool> parseBoolean(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
      text == "False") {
    return false;
  }
  return std::nullopt;
}

// Whether `text` has the form of a decimal integer (optional sign, at least one digit),
// whatever its size.
bool looksDecimal(std::string_view text) {
  // Drops one sign at most, so "+" ends up empty and "--1" keeps a "-"; both are then not decimal.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Stores `value` for the non-boolean option `spec`; returns the problem line on failure.
std::optional<std::string> setValue(CommandLineOptions& options, const OptionSpec& spec,
                                    std::string_view value) {
  if (auto* text = std::get_if<std::string CommandLineOptions::*>(&spec.target)) {
    options.*(*text) = std::string(value);
    return std::nullopt;
  }
  long long number = 0;
  if (!parseDecimalInt64(value, number)) {
    // The form of the text tells the two failures apart: "9223372036854775808" is decimal but
    // exceeds 64 bits, while "0x10" is no decimal at all.
    std::string_view reason = looksDecimal(value) ? "value out of range" : "parse error";
    return fmt::format("invalid value {} for flag -{}: {}", orvanta::quoted(value), spec.name,
                       reason);
  }
  // `std::get` would throw for a boolean option, so the caller must handle those before calling
  // `setValue`.
  options.*std::get<long long CommandLineOptions::*>(spec.target) = number;
  return std::nullopt;
}

std::string defaultText(const OptionSpec& spec) {
  // Reading the defaults from a fresh object keeps the usage text in step with the initializers in
  // the struct.
  const CommandLineOptions defaults;
  return std::visit(
      [&](auto member) -> std::string {
        const auto& value = defaults.*member;
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          return orvanta::quoted(value);
        } else if constexpr (std::is_same_v<Value, bool>) {
          return std::string(boolText(value));
        } else {
          return fmt::format("{}", value);
        }
      },
      spec.target);
}

// The leading space is part of the word, so a boolean option leaves no gap after its name in the
// usage text.
std::string_view typeWord(const OptionSpec& spec) {
  if (std::holds_alternative<std::string CommandLineOptions::*>(spec.target)) return " string";
  if (std::holds_alternative<long long CommandLineOptions::*>(spec.target)) return " int";
  return "";
}

}  // namespace

std::expected<CommandLineOptions, CommandLineExit> parseCommandLine(
    std::span<const std::string> args) {
  // With no arguments the program name is empty and the loop below does not run, which yields the
  // defaults.
  std::string_view program = args.empty() ? std::string_view() : std::string_view(args[0]);
  auto failWith = [&](std::string problem) {
    return std::unexpected(
        CommandLineExit{kErrorStatus, problem + "\n" + commandLineUsage(program)});
  };

  CommandLineOptions options;
  size_t next = 1;
  while (next < args.size()) {
    std::string_view arg = args[next];
    // A lone "-" and anything not starting with "-" end the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options; nothing after it is read.
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    // `name` holds at least one character here, because a lone "-" and "--" have already left the
    // loop. "---x" gives "-x" and "--=x" gives "=x", and both are refused.
    if (name[0] == '-' || name[0] == '=') return failWith(fmt::format("bad flag syntax: {}", arg));
    // Advances before the value is looked up, so `next` already points at a possible separate
    // value.
    ++next;

    std::optional<std::string_view> value;
    // Splits at the first "=" only: "-dir=a=b" gives the name "dir" and the value "a=b". "-dir="
    // gives an empty value, which differs from having none.
    if (size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const OptionSpec* spec = findOption(name);
    if (spec == nullptr) {
      // Help is not in the table, so the usage text does not list it. A value, as in "-help=1", is
      // ignored.
      if (name == "help" || name == "h") {
        return std::unexpected(CommandLineExit{kHelpStatus, commandLineUsage(program)});
      }
      return failWith(fmt::format("flag provided but not defined: -{}", name));
    }

    if (isBoolean(*spec)) {
      // A boolean takes a value only after "="; the next argument is never its value.
      std::optional<bool> flag = value ? parseBoolean(*value) : std::optional<bool>(true);
      if (!flag) {
        return failWith(fmt::format("invalid boolean value {} for -{}: parse error",
                                    orvanta::quoted(*value), name));
      }
      options.*std::get<bool CommandLineOptions::*>(spec->target) = *flag;
      continue;
    }

    if (!value) {
      if (next == args.size()) return failWith(fmt::format("flag needs an argument: -{}", name));
      // Takes the argument unchecked, even if it starts with a dash, and steps past it so that it
      // is not read as an option.
      value = args[next++];
    }
    if (auto problem = setValue(options, *spec, *value)) return failWith(std::move(*problem));
  }
  return options;
}

std::optional<Orientation> displayOrientation(const CommandLineOptions& options) {
  return orientationFromQuarterTurns(options.display);
}

std::string commandLineUsage(std::string_view programName) {
  // Sorts pointers because the table itself is constant. A name that is a prefix of another comes
  // first, so "fade" precedes "fade-duration".
  std::array<const OptionSpec*, kOptions.size()> sorted{};
  std::ranges::transform(kOptions, sorted.begin(), [](const OptionSpec& spec) { return &spec; });
  std::ranges::sort(sorted, {}, &OptionSpec::name);

  std::string usage = fmt::format("Usage of {}:\n", programName);
  for (const OptionSpec* spec : sorted) {
    usage += fmt::format("  -{}{}\n\t{} (default {})\n", spec->name, typeWord(*spec), spec->help,
                         defaultText(*spec));
  }
  return usage;
}

}  // namespace orvanta
