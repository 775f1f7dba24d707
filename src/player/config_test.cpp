/*
 * Checks what the player reads from its orientation file and from config.json, using real files in
 * a fresh temporary directory for each case. The orientation tests cover the choice between file
 * and command-line option. The config.json table runs the same content through the three separate
 * reads, so a row shows that an error in one switch affects only the read it belongs to.
 */
#include "player/config.h"

#include <optional>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

TEST(ReadDisplayConfig, OrientationFileOrOption) {
  // `option` and `want` are quarter turns. Where the file should count, most rows give a different
  // option, so a fallback would show: "2" with option 0 must yield 2. Where the file is unusable,
  // `want` repeats the option.
  struct Case {
    std::optional<std::string> file;  // nullopt: no file
    int option;
    int want;
  } cases[] = {
      {"2\n", 0, 2},     {"2\n", 2, 2},   {" +3 \t\n", 1, 3}, {"0", 3, 0},   {"4", 1, 1},
      {"-1", 1, 1},      {"x", 1, 1},     {"", 1, 1},         {"2 3", 1, 1}, {"0x2", 1, 1},
      {std::nullopt, 1, 1}, {"1.0", 2, 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ConfigPaths paths{dir.file("config.json"), dir.file("orientation")};
    if (c.file) dir.write("orientation", *c.file);
    // `value()` throws for a number outside 0 to 3, so both columns must stay in that range.
    EXPECT_EQ(readDisplayConfig(paths, orientationFromQuarterTurns(c.option).value()).orientation,
              orientationFromQuarterTurns(c.want).value())
        << c.file.value_or("<none>");
  }
}

TEST(ReadDisplayConfig, OrientationFileThatIsADirectoryFallsBack) {
  TempDir dir;
  // The directory itself stands in as the orientation file: the path exists but holds no text to
  // read.
  ConfigPaths paths{dir.file("config.json"), dir.path()};
  EXPECT_EQ(readDisplayConfig(paths, Orientation::Clockwise270).orientation, Orientation::Clockwise270);
}

// Each config.json content with what each pass makes of it.
struct ConfigCase {
  std::optional<std::string> content;  // nullopt: no file
  bool debug;
  bool testMode;
  bool qr;
  // Defaults to false so that rows without `embedVideo` can leave it out.
  bool embedVideo = false;
};

TEST(ConfigJson, EachPass) {
  // `debug` and `testMode` share one read, so "debug": "yes" also turns a true `testMode` off,
  // while `qr` = false in the same text still counts. Broken JSON, such as text after the closing
  // brace, gives every switch its fallback: true for `qr`, false for the rest. Upper-case names
  // count as well.
  ConfigCase cases[] = {
      {std::nullopt, false, false, true},
      {"", false, false, true},
      {"{", false, false, true},
      {"[]", false, false, true},
      {"null", false, false, true},
      {"{}", false, false, true},
      {R"({"qr": false})", false, false, false},
      {R"({"qr": null})", false, false, true},
      {R"({"qr": true})", false, false, true},
      {R"({"QR": false})", false, false, false},
      {R"({"qr": 0})", false, false, true},
      {R"({"debug": true, "testMode": true})", true, true, true},
      {R"({"DEBUG": true, "testmode": true})", true, true, true},
      {R"({"debug": "yes", "testMode": true, "qr": false})", false, false, false},
      {R"({"debug": true, "qr": "no"})", true, false, true},
      {R"({"debug": null, "testMode": true})", false, true, true},
      {R"({"debug": true, "other": [1, {"x": 2}]})", true, false, true},
      {R"({"debug": true} trailing)", false, false, true},
      {"\xEF\xBB\xBF{\"debug\": true, \"qr\": false}", false, false, true},
      {R"({"embedVideo": true})", false, false, true, true},
      {R"({"EMBEDVIDEO": true, "debug": true})", true, false, true, true},
      {R"({"embedVideo": false, "testMode": true})", false, true, true, false},
      {R"({"embedVideo": 1, "debug": true, "testMode": true})", true, true, true, false},
      {R"({"embedVideo": "true", "qr": false})", false, false, false, false},
      {R"({"embedVideo": true, "debug": "yes"})", false, false, true, true},
      {R"({"embedVideo": null})", false, false, true, false},
      {R"({"embedVideo": true)", false, false, true, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ConfigPaths paths{dir.file("config.json"), dir.file("orientation")};
    if (c.content) dir.write("config.json", *c.content);
    DisplayConfig got = readDisplayConfig(paths, Orientation::Upright);
    // Labels each check with the file content, as the loop goes on after a failed row.
    std::string label = c.content.value_or("<none>");
    EXPECT_EQ(got.debug, c.debug) << label;
    EXPECT_EQ(got.testMode, c.testMode) << label;
    EXPECT_EQ(readQrEnabled(paths.configJson), c.qr) << label;
    EXPECT_EQ(readEmbedVideo(paths.configJson), c.embedVideo) << label;
  }
}

}  // namespace
}  // namespace orvanta
