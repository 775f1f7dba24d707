/*
 * Checks the command-line parser with tables of argument lists, each run through a full parse with
 * a program name put in front. Successful rows are compared as one formatted line of option
 * values, failing rows by exit status and complete error text. The error and help tests take the
 * expected usage from `commandLineUsage`, whose literal wording is pinned once, in the last test.
 * Each table row is independent, as every parse starts from fresh defaults.
 */
#include "player/command_line.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/format.h"

namespace orvanta {
namespace {

constexpr std::string_view kProgram = "/usr/bin/orvanta-display";

// The parser skips args[0], so without this step the first argument of a case would be taken for
// the program name and ignored.
std::vector<std::string> withProgram(const std::vector<std::string>& args) {
  std::vector<std::string> all{std::string(kProgram)};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// All option values on one line, so that a mismatch shows every field.
std::string describe(const CommandLineOptions& o) {
  // The tests compare options through this text alone, so a field added to the struct has to be
  // added here, or a wrong value in it goes unnoticed. Strings are quoted to make empty ones and
  // blanks visible.
  return fmt::format("dir={} playlist={} fade={} fadeDuration={} duration={} display={} version={}",
                     orvanta::quoted(o.dir), orvanta::quoted(o.playlist), boolText(o.fade),
                     o.fadeDuration, o.duration, o.display, boolText(o.version));
}

// A case states only its difference from the defaults, so the table does not have to change when a
// default does.
struct ValueCase {
  std::vector<std::string> args;
  // Turns the default options into the expected ones.
  std::function<void(CommandLineOptions&)> expect;
};

TEST(CommandLineTest, ArgumentsYieldOptionValues) {
  // Rows that turn a boolean off set it first, as in "-fade" then "-fade=0": the default is
  // already false, so a parser that ignored the "=0" would otherwise pass. Rows that end parsing
  // early put options behind the end whose effect would show, such as "-x", which would be an
  // error. The lowest 64-bit number is written as a subtraction because 9223372036854775808 does
  // not fit a `long long` literal.
  const std::vector<ValueCase> cases = {
      {{}, [](CommandLineOptions&) {}},
      // One or two dashes, value after "=" or as the next argument.
      {{"-dir=/x"}, [](CommandLineOptions& o) { o.dir = "/x"; }},
      {{"--dir=/x"}, [](CommandLineOptions& o) { o.dir = "/x"; }},
      {{"-dir", "/x"}, [](CommandLineOptions& o) { o.dir = "/x"; }},
      {{"--playlist", "/p.json"}, [](CommandLineOptions& o) { o.playlist = "/p.json"; }},
      {{"-dir="}, [](CommandLineOptions& o) { o.dir = ""; }},
      {{"-dir=a=b"}, [](CommandLineOptions& o) { o.dir = "a=b"; }},
      // The next argument is the value whatever it looks like.
      {{"-display", "-1"}, [](CommandLineOptions& o) { o.display = -1; }},
      {{"-dir", "--fade"}, [](CommandLineOptions& o) { o.dir = "--fade"; }},
      {{"-dir", "-h"}, [](CommandLineOptions& o) { o.dir = "-h"; }},
      {{"-playlist", "--"}, [](CommandLineOptions& o) { o.playlist = "--"; }},
      // Integers: the option names are told apart and the value range is the signed 64 bits.
      {{"--display=2", "-duration", "30", "-fade-duration=5"},
       [](CommandLineOptions& o) { o.display = 2, o.duration = 30, o.fadeDuration = 5; }},
      {{"-duration=+3"}, [](CommandLineOptions& o) { o.duration = 3; }},
      {{"-duration=007"}, [](CommandLineOptions& o) { o.duration = 7; }},
      {{"-display=9223372036854775807"},
       [](CommandLineOptions& o) { o.display = 9223372036854775807LL; }},
      {{"-display", "-9223372036854775808"},
       [](CommandLineOptions& o) { o.display = -9223372036854775807LL - 1; }},
      // Booleans alone mean true; an explicit value after "=" may also turn them off.
      {{"-fade"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"--version"}, [](CommandLineOptions& o) { o.version = true; }},
      {{"-fade=1"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"-fade=t"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"-fade=T"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"-fade=true"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"-fade=TRUE"}, [](CommandLineOptions& o) { o.fade = true; }},
      {{"--version=True"}, [](CommandLineOptions& o) { o.version = true; }},
      {{"-fade", "-fade=0"}, [](CommandLineOptions&) {}},
      {{"-fade", "-fade=f"}, [](CommandLineOptions&) {}},
      {{"-fade", "-fade=F"}, [](CommandLineOptions&) {}},
      {{"-fade", "-fade=false"}, [](CommandLineOptions&) {}},
      {{"-fade", "-fade=FALSE"}, [](CommandLineOptions&) {}},
      {{"-version", "--version=False"}, [](CommandLineOptions&) {}},
      // A boolean never takes the next argument: "false" is the first non-option and ends parsing.
      {{"-fade", "false", "-duration=5"}, [](CommandLineOptions& o) { o.fade = true; }},
      // Parsing ends at "--", at a lone "-" and at the first non-option; the rest is ignored.
      {{"-duration=3", "--", "-fade"}, [](CommandLineOptions& o) { o.duration = 3; }},
      {{"--", "-x"}, [](CommandLineOptions&) {}},
      {{"-duration=3", "-", "-fade"}, [](CommandLineOptions& o) { o.duration = 3; }},
      {{"-fade", "bild.png", "-display=2", "-x", "-h"},
       [](CommandLineOptions& o) { o.fade = true; }},
      // The last of repeated options wins.
      {{"-duration=1", "--duration", "2"}, [](CommandLineOptions& o) { o.duration = 2; }},
      {{"-dir=a", "--dir", "b"}, [](CommandLineOptions& o) { o.dir = "b"; }},
  };
  for (const ValueCase& c : cases) {
    // Names the failing row in the output, since the assertions below are shared by the whole
    // table.
    SCOPED_TRACE(listText(c.args));
    auto parsed = parseCommandLine(withProgram(c.args));
    // Must stop the test on failure, because dereferencing `parsed` below is undefined when it
    // holds an error.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().stderrText;
    CommandLineOptions expected;
    c.expect(expected);
    EXPECT_EQ(describe(*parsed), describe(expected));
  }
}

TEST(CommandLineTest, DisplayGivesAnOrientationOnlyFrom0To3) {
  // Values outside 0 to 3 still parse: for "4" the options are returned with `display` = 4, and
  // only `displayOrientation` turns that into no orientation. That is why each row asserts the
  // parse first and expects nullopt afterwards.
  struct Case {
    const char* value;
    std::optional<Orientation> orientation;
  } cases[] = {{"0", Orientation::Upright},       {"1", Orientation::Clockwise90},
               {"2", Orientation::Clockwise180},  {"3", Orientation::Clockwise270},
               {"-1", std::nullopt},              {"4", std::nullopt},
               {"9223372036854775807", std::nullopt}};
  for (const Case& c : cases) {
    const std::vector<std::string> args{std::string(kProgram), "-display", c.value};
    auto options = parseCommandLine(args);
    ASSERT_TRUE(options) << c.value;
    EXPECT_EQ(displayOrientation(*options), c.orientation) << c.value;
  }
}

TEST(CommandLineTest, WithoutProgramNameYieldsDefaults) {
  // The span is empty, so this also covers that args[0] is not read when there is none.
  auto parsed = parseCommandLine({});
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(describe(*parsed), describe(CommandLineOptions{}));
}

struct ErrorCase {
  std::vector<std::string> args;
  // Only the first line of the error text; the test adds the line break and the usage.
  std::string problem;
};

TEST(CommandLineTest, ErrorsPrintProblemAndUsageWithStatus2) {
  // The messages name the option with one dash and without its value, however it was typed:
  // "--x=1" is reported as "-x". "-fade=" fails although "-fade" is fine, because an empty value
  // after "=" is still a value. In "-display", "--1" the second argument is taken as the value and
  // then fails as a number. "-fade", "-x", "-h" shows that the first problem ends parsing before
  // the help request is reached. The two numbers just past the 64-bit limits must give the range
  // message, not the parse error.
  const std::vector<ErrorCase> cases = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-Dir=/x"}, "flag provided but not defined: -Dir"},
      {{"-fade", "-x", "-h"}, "flag provided but not defined: -x"},
      {{"-dir"}, "flag needs an argument: -dir"},
      {{"-fade", "--display"}, "flag needs an argument: -display"},
      {{"-fade=x"}, "invalid boolean value \"x\" for -fade: parse error"},
      {{"-fade="}, "invalid boolean value \"\" for -fade: parse error"},
      {{"--version=yes"}, "invalid boolean value \"yes\" for -version: parse error"},
      {{"-fade=tRUE"}, "invalid boolean value \"tRUE\" for -fade: parse error"},
      {{"-display=abc"}, "invalid value \"abc\" for flag -display: parse error"},
      {{"-display="}, "invalid value \"\" for flag -display: parse error"},
      {{"-duration", " 3"}, "invalid value \" 3\" for flag -duration: parse error"},
      {{"-duration=3 "}, "invalid value \"3 \" for flag -duration: parse error"},
      {{"-duration=0x10"}, "invalid value \"0x10\" for flag -duration: parse error"},
      {{"-duration=1_000"}, "invalid value \"1_000\" for flag -duration: parse error"},
      {{"-duration=1.5"}, "invalid value \"1.5\" for flag -duration: parse error"},
      {{"-duration=+"}, "invalid value \"+\" for flag -duration: parse error"},
      {{"-display", "--1"}, "invalid value \"--1\" for flag -display: parse error"},
      {{"-display=a\"b"}, "invalid value \"a\\\"b\" for flag -display: parse error"},
      {{"-display=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -display: value out of range"},
      {{"-fade-duration", "-9223372036854775809"},
       "invalid value \"-9223372036854775809\" for flag -fade-duration: value out of range"},
      {{"-duration=99999999999999999999999"},
       "invalid value \"99999999999999999999999\" for flag -duration: value out of range"},
  };
  const std::string usage = commandLineUsage(kProgram);
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(listText(c.args));
    // Goes through `withProgram`, so the usage in the error text carries the same program name as
    // `usage` above.
    auto parsed = parseCommandLine(withProgram(c.args));
    // On an unexpected success there is no error to read, so the test stops here and prints the
    // values that were parsed.
    ASSERT_FALSE(parsed.has_value()) << describe(*parsed);
    EXPECT_EQ(parsed.error().status, 2);
    EXPECT_EQ(parsed.error().stderrText, c.problem + "\n" + usage);
  }
}

TEST(CommandLineTest, HelpPrintsUsageWithStatus0) {
  // The last row shows the order of checks: "-display 7" is accepted because its range is not
  // checked while parsing, then "--help" returns before the undefined "-x" is seen. "-help=1"
  // shows that a value given to help does not matter.
  const std::vector<std::vector<std::string>> cases = {
      {"-h"},  {"-help"},   {"--help"},
      {"--h"}, {"-help=1"}, {"-dir=/x", "-fade", "-display", "7", "--help", "-x"},
  };
  const std::string usage = commandLineUsage(kProgram);
  for (const auto& args : cases) {
    SCOPED_TRACE(listText(args));
    auto parsed = parseCommandLine(withProgram(args));
    ASSERT_FALSE(parsed.has_value()) << describe(*parsed);
    EXPECT_EQ(parsed.error().status, 0);
    // The text is the usage alone, with no problem line in front, unlike after an error.
    EXPECT_EQ(parsed.error().stderrText, usage);
  }
}

TEST(CommandLineTest, UsageListsEveryOptionSortedWithTypeHelpAndDefault) {
  // Written out in full on purpose of comparison with a literal, so a change to an option's
  // default, help text or name has to be repeated here. The rows also fix the layout: string
  // defaults are quoted, numbers and booleans are not, and boolean options show no type word.
  EXPECT_EQ(commandLineUsage("./player"),
            "Usage of ./player:\n"
            "  -dir string\n"
            "\tVerzeichnis der Bilder (default \"/etc/orvanta-display/playlist\")\n"
            "  -display int\n"
            "\tDisplay-Rotation: 0=0°, 1=90°, 2=180°, 3=270° (im Uhrzeigersinn) (default 0)\n"
            "  -duration int\n"
            "\tÜberschreibt alle Bild-Durationen aus playlist.json (default 0)\n"
            "  -fade\n"
            "\tFade-Effekt aktivieren (default false)\n"
            "  -fade-duration int\n"
            "\tDauer des Fades in Sekunden (wenn aktiviert) (default 1)\n"
            "  -playlist string\n"
            "\tPfad zur playlist.json (default \"/etc/orvanta-display/playlist/playlist.json\")\n"
            "  -version\n"
            "\tZeige Version und beende (default false)\n");
}

}  // namespace
}  // namespace orvanta
