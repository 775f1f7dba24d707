// The binary's exit statuses, fatal messages and start-up log lines, each run isolated.
#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player_process.h"

namespace orvanta::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// With no items there is nothing to show, so a run needs no picture files. The type turns up again
// as "type=demo" in the debug log line checked below.
constexpr const char* kPlaylist = R"({"type":"demo","duration":5,"items":[]})";

// Runs the player against a playlist in the sandbox's data directory.
RunResult runWithPlaylist(const Sandbox& sandbox, std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& playlist = kPlaylist) {
  std::string path = sandbox.writeData("playlist/playlist.json", playlist);
  // Put in front, so the test's own flags come last on the command line.
  args.insert(args.begin(), {"-dir", sandbox.dataDir() + "/playlist", "-playlist", path});
  // An empty playlist holds the screen black until the player is stopped.
  return runUntilThenStop(sandbox, args, env, "Keine Items in playlist.json");
}

// Status 0 covers version and help, 2 a command line that can't be parsed, and 1 a well-formed one
// whose value or file is refused. The version cases with display 7 or a missing playlist show that
// -version wins over those checks, and "-display -1" that a value may begin with a dash.
TEST(StartupE2E, VersionHelpAndCommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;       // exact standard output
    std::string errHas;    // text standard error must contain ("" = must be empty)
  } cases[] = {
      {{"-version"}, 0, "quovix version 1.1.6\n", ""},
      {{"--version"}, 0, "quovix version 1.1.6\n", ""},
      {{"-version", "-display", "7"}, 0, "quovix version 1.1.6\n", ""},
      {{"-display=7", "-version=true", "-playlist", "/nonexistent"}, 0, "quovix version 1.1.6\n", ""},
      {{"-h"}, 0, "", "Überschreibt alle Bild-Durationen aus playlist.json"},
      {{"--help"}, 0, "", "-fade-duration int"},
      {{"-nope"}, 2, "", "flag provided but not defined: -nope"},
      {{"-dir"}, 2, "", "flag needs an argument: -dir"},
      {{"-display", "x"}, 2, "", "invalid value \"x\" for flag -display"},
      {{"-fade=maybe"}, 2, "", "invalid boolean value \"maybe\" for -fade"},
      {{"-display", "4"}, 1, "", "Ungültige Display-Rotation: 4 (muss zwischen 0 und 3 sein)"},
      {{"-display", "-1"}, 1, "", "Ungültige Display-Rotation: -1 (muss zwischen 0 und 3 sein)"},
      {{"-playlist", "/nonexistent/playlist.json"}, 1, "",
       "Konnte playlist.json nicht lesen: open /nonexistent/playlist.json: no such file or directory"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    // Runs without the playlist arguments that runWithPlaylist adds, so the player gets exactly
    // the arguments listed in the case.
    RunResult r = runPlayer(sandbox, c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << label;
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "") << label;
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.errHas)) << label;
    }
    // regex_match has to cover the whole of standard error, so a second line or a missing final
    // newline fails too.
    if (c.status == 1) {
      // A fatal error is one log line with the date and time prefix.
      EXPECT_TRUE(std::regex_match(r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]*\n)")))
          << r.err;
    }
  }
}

// The playlist and the orientation file are both valid and debugging is switched on, so the bad
// flag is the only reason to stop. The missing debug log shows that the player gave up before
// opening it.
TEST(StartupE2E, FatalBeforeAnyFileIsReadForBadDisplay) {
  Sandbox sandbox;
  sandbox.writeEtc("orientation", "2\n");
  RunResult r = runWithPlaylist(sandbox, {"-display", "9"}, {{"ORVANTA_DISPLAY_DEBUG", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Ungültige Display-Rotation: 9"));
  EXPECT_FALSE(std::filesystem::exists(sandbox.tmpDir() + "/quovix-debug.log"));
}

// The documents are a cut-off object, an empty file, an array where an object is expected, and an
// item whose "order" is a string instead of a number. The last two are valid JSON, so the wrong
// shape has to be as fatal as broken syntax.
TEST(StartupE2E, PlaylistThatDoesNotParseIsFatal) {
  for (std::string doc : {"{", "", "[]", R"({"items":[{"order":"1"}]})"}) {
    Sandbox sandbox;
    RunResult r = runWithPlaylist(sandbox, {}, {}, doc);
    EXPECT_EQ(r.status, 1) << doc;
    EXPECT_THAT(r.err, HasSubstr("Konnte playlist.json nicht parsen: ")) << doc;
  }
}

TEST(StartupE2E, VideoDriverThatCannotStartIsFatal) {
  Sandbox sandbox;
  RunResult r = runWithPlaylist(sandbox, {}, {{"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("SDL Init Error: ")) << r.err;
  // The closing line belongs to a slideshow that ran; a failed start must exit without it.
  EXPECT_THAT(r.err, Not(HasSubstr("Slideshow beendet"))) << r.err;
}

// A file value of 2 against flag 0 is logged, while 2 against 2 changes nothing and stays silent.
// "4" is out of range, "x" is no number and "" is empty: these are passed over without the line,
// and the player still ends with status 0, although 4 given as a flag is fatal.
TEST(StartupE2E, OrientationFileLogsOnlyWhenItDiffers) {
  struct Case {
    std::string file;
    std::string display;
    std::string wantLine;  // "" = no such line
  } cases[] = {
      {"2\n", "0", "📝 Display-Wert aus Config: 2 (Flag: 0)"},
      {"2\n", "2", ""},
      {"4", "1", ""},
      {"x", "1", ""},
      {"", "1", ""},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    sandbox.writeEtc("orientation", c.file);
    RunResult r = runWithPlaylist(sandbox, {"-display", c.display});
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.wantLine.empty()) {
      // Looks for the start of the message only, so the line is caught whatever values it carries.
      EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Display-Wert aus Config"))) << c.file;
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.wantLine));
    }
  }
}

// Either source can switch debugging on and neither can switch it off: "true" holds against a
// config of false, and a config of true holds against "0". The case of the variable's value and of
// the config key doesn't matter. "yes" counts in neither place, and in the config the value has to
// be a real boolean.
TEST(StartupE2E, DebugSwitchFromEnvironmentAndConfig) {
  struct Case {
    std::string env;       // ORVANTA_DISPLAY_DEBUG
    std::string config;    // config.json content ("" = none)
    bool debugLog;
  } cases[] = {
      {"TRUE", "", true},
      {"1", "", true},
      {"true", R"({"debug": false})", true},
      {"yes", "", false},
      {"0", R"({"debug": true})", true},
      {"", R"({"DEBUG": true})", true},
      {"", R"({"debug": "yes", "testMode": true})", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    if (!c.config.empty()) sandbox.writeEtc("config.json", c.config);
    // The variable is passed in every case, so "" tests an empty value, not an absent one.
    RunResult r = runWithPlaylist(sandbox, {}, {{"ORVANTA_DISPLAY_DEBUG", c.env}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log");
    if (c.debugLog) {
      // No case sets "qr", so qrEnabled=true is the default; QrSwitchFromConfig covers the other
      // value.
      EXPECT_THAT(log, HasSubstr(" Debug aktiviert (config.json/env): type=demo, items=0, qrEnabled=true\n"))
          << c.env << " " << c.config;
    } else {
      EXPECT_EQ(log, "") << c.env << " " << c.config;
    }
  }
}

TEST(StartupE2E, DebugLogIsNotWrittenThroughASymlinkInTmp) {
  Sandbox sandbox;
  std::string victim = sandbox.writeData("victim", "untouched\n");
  // The link is in place before the player starts, and debugging is on so that it has a reason to
  // open that path. Writing through the link would change the victim file, and status 0 shows that
  // the planted link doesn't stop the player.
  std::filesystem::create_symlink(victim, sandbox.tmpDir() + "/quovix-debug.log");
  RunResult r = runWithPlaylist(sandbox, {}, {{"ORVANTA_DISPLAY_DEBUG", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(orvanta::testing::slurp(victim), "untouched\n");
}

TEST(StartupE2E, QrSwitchFromConfig) {
  Sandbox sandbox;
  // Debugging is switched on as well because the test reads the QR setting from the debug log.
  sandbox.writeEtc("config.json", R"({"debug": true, "qr": false})");
  RunResult r = runWithPlaylist(sandbox, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(orvanta::testing::slurp(sandbox.tmpDir() + "/quovix-debug.log"), HasSubstr("qrEnabled=false"));
}

}  // namespace
}  // namespace orvanta::e2e
