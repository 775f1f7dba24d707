/*
 * Checks which mpv options come out for a QR code, depending on the PNG and on where a script
 * lies, and what is logged on the way. The tests build real files in a temporary directory, call
 * `qrOverlayArgs` and compare the arguments, the lines on stderr, the debug log and the size of
 * the BGRA file. mpv itself is not run. The debug log and the working directory belong to the
 * whole process, so both are put back afterwards.
 */
#include "video/qr_overlay_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "testing/log_texts.h"
#include "testing/temp_dir.h"
#include "video/testing/video_test_support.h"
#include "video/vf_fallback.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Compared as a whole with the logged line, so it has to change together with the text in
// `filterFallback`.
constexpr const char* kFallbackWarning =
    "⚠️ QR-Overlay via --vf=lavfi (Lua-Skript nicht genutzt) – kann CPU stark belasten. Besser: "
    "/usr/lib/orvanta-display/qr_overlay.lua bereitstellen.";

// Makes the working directory `dir` for the life of the object.
class ScopedWorkingDirectory {
 public:
  // The old directory is stored by the initialiser, before the body changes it.
  explicit ScopedWorkingDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

QrOverlayScripts scriptsAt(const std::string& installed, const std::string& local) {
  QrOverlayScripts scripts;
  scripts.installedPath = installed;
  scripts.localPath = local;
  return scripts;
}

// The members build on each other in the order of declaration: `dir_` has to come first, as the
// paths are made from it, and `installed_` before `scripts_`.
class QrOverlayArgsTest : public ::testing::Test {
 protected:
  // The debug log setting outlives the test object; left on, it would go on for the tests that
  // follow.
  void TearDown() override { configureDebugLog(false); }

  TempDir dir_;
  std::string debugLog_ = dir_.file("debug.log");
  std::string png_ = dir_.file("qr-a1.png");
  std::string bgra_ = dir_.file("qr-a1.bgra");
  std::string installed_ = dir_.file("usr/lib/orvanta-display/qr_overlay.lua");
  // The local path stays relative, so it is resolved in whatever working directory the test has
  // set.
  QrOverlayScripts scripts_ = scriptsAt(installed_, "qr_overlay.lua");
};

enum class Png { Valid, Missing, NotPng, Fifo };
enum class Outcome { Nothing, InstalledScript, LocalScript, Filter };

// Each case sets up the files afresh, makes one call and checks all its traces. The debug lines
// are compared in full and in order, which pins down the order of the attempts too.
TEST_F(QrOverlayArgsTest, ChoosesScriptFilterOrNothingWithItsDebugLines) {
  const std::string missingInstalled =
      "Lua-Skript unter " + installed_ + " nicht gefunden, versuche lokales qr_overlay.lua: stat " + installed_ +
      ": no such file or directory";
  const std::string filterLine = "QR-Overlay via --vf aktiviert (size=135): " + qrOverlayFilterText(png_, 135);
  struct Case {
    const char* name;
    Png png;
    bool installed, local;
    Outcome outcome;
    std::vector<std::string> debug;
  } cases[] = {
      {"installed script", Png::Valid, true, true, Outcome::InstalledScript,
       {"QR-Overlay Lua aktiviert: png=" + png_ + ", bgra=" + bgra_ + ", script=" + installed_ +
        ", size=135, display=1"}},
      {"local script", Png::Valid, false, true, Outcome::LocalScript,
       {missingInstalled,
        "QR-Overlay Lua aktiviert: png=" + png_ + ", bgra=" + bgra_ + ", script=qr_overlay.lua, size=135, display=1"}},
      {"no script", Png::Valid, false, false, Outcome::Filter,
       {missingInstalled,
        "Lua-Skript nicht gefunden (qr_overlay.lua), versuche --vf Fallback: stat qr_overlay.lua: no such file or "
        "directory",
        filterLine}},
      {"PNG not decodable", Png::NotPng, true, true, Outcome::Filter,
       {"BGRA-Konvertierung fehlgeschlagen, versuche --vf Fallback: png: invalid format: not a PNG file", filterLine}},
      {"PNG missing", Png::Missing, true, true, Outcome::Nothing, {"QR-PNG existiert nicht: " + png_}},
      // Planted in the shared /tmp: neither read (which would block) nor handed to mpv's filter.
      {"FIFO at the PNG path", Png::Fifo, true, true, Outcome::Nothing, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    // Declared after `work`, so it is destroyed first and the process has left the directory by
    // the time that is cleared away.
    ScopedWorkingDirectory cwd(work.path());
    // The paths are shared by all cases: a script, PNG or BGRA file left from the one before would
    // change the outcome or hide a conversion that did not happen.
    std::filesystem::remove_all(dir_.file("usr"));
    std::filesystem::remove(png_);
    std::filesystem::remove(bgra_);
    std::filesystem::remove(debugLog_);
    if (c.installed) dir_.write("usr/lib/orvanta-display/qr_overlay.lua", "-- script");
    if (c.local) work.write("qr_overlay.lua", "-- script");
    if (c.png == Png::Valid) {
      ASSERT_TRUE(videotest::writeQuarteredPng(png_, 256));
    }
    if (c.png == Png::NotPng) dir_.write("qr-a1.png", "not a picture");
    if (c.png == Png::Fifo) {
      // Opening a FIFO for reading normally waits for a writer, and there is none here, so code
      // that did so would hang the test.
      ASSERT_EQ(::mkfifo(png_.c_str(), 0666), 0);
    }

    configureDebugLog(true, debugLog_);
    CaptureStderr();
    // One quarter turn clockwise is the "qr_overlay-display=1" expected below, and a height of
    // 1080 leads to the size 135.
    const std::vector<std::string> args = qrOverlayArgs(png_, Orientation::Clockwise90, 1920, 1080, scripts_);
    const std::vector<std::string> logged = testing::logTexts(GetCapturedStderr());

    const std::string scriptOpts =
        "--script-opts=qr_overlay-path=" + bgra_ + ",qr_overlay-size=135,qr_overlay-display=1";
    switch (c.outcome) {
      case Outcome::Nothing:
        EXPECT_THAT(args, IsEmpty());
        break;
      case Outcome::InstalledScript:
        EXPECT_THAT(args, ElementsAre("--script=" + installed_, scriptOpts));
        break;
      case Outcome::LocalScript:
        EXPECT_THAT(args, ElementsAre("--script=qr_overlay.lua", scriptOpts));
        break;
      case Outcome::Filter:
        EXPECT_THAT(args, ElementsAre("--vf=" + qrOverlayFilterText(png_, 135)));
        break;
    }
    if (c.outcome == Outcome::Filter) {
      EXPECT_THAT(logged, ElementsAre(kFallbackWarning));
    } else if (c.png == Png::Fifo) {
      EXPECT_THAT(logged, ElementsAre("⚠️ QR-PNG konnte nicht geöffnet werden: " + png_ + ": open " + png_ +
                                      ": not a regular file"));
    } else {
      EXPECT_THAT(logged, IsEmpty());
    }
    EXPECT_EQ(testing::debugLogMessages(debugLog_), c.debug);
    // A BGRA file is also expected for the filter when the PNG was valid: there the conversion
    // worked and just the script was missing.
    const bool converted = c.outcome == Outcome::InstalledScript || c.outcome == Outcome::LocalScript ||
                           (c.outcome == Outcome::Filter && c.png == Png::Valid);
    // 135 · 135 pixels of 4 bytes are 72900; a file that was not written counts as 0 bytes.
    EXPECT_EQ(slurp(bgra_).size(), converted ? 72900u : 0u) << "BGRA file";
  }
}

// The warning must reach the normal log even with debug logging off, and no debug file may appear.
// The screen size 0 × 0 stands for an unknown one and gives a code of 64 pixels.
TEST_F(QrOverlayArgsTest, WarnsAboutTheFilterWithoutDebugLogging) {
  ASSERT_TRUE(videotest::writeQuarteredPng(png_, 64));
  CaptureStderr();
  const std::vector<std::string> args =
      qrOverlayArgs(png_, Orientation::Upright, 0, 0, scriptsAt(dir_.file("none.lua"), dir_.file("none-either.lua")));
  EXPECT_THAT(testing::logTexts(GetCapturedStderr()), ElementsAre(kFallbackWarning));
  EXPECT_THAT(args, ElementsAre("--vf=" + qrOverlayFilterText(png_, 64)));
  EXPECT_FALSE(std::filesystem::exists(debugLog_));
}

TEST_F(QrOverlayArgsTest, PassesTheOrientationAndSizeAndQuotesUnusualBgraPaths) {
  dir_.write("usr/lib/orvanta-display/qr_overlay.lua", "-- script");
  struct Case {
    const char* id;
    // In quarter turns, the same number that the script option must carry.
    int orientation;
    int32_t width, height;
    int size;
    bool quoted;  // whether the path needs mpv's length-prefixed quoting
  } cases[] = {
      {"a1", 0, 1920, 1080, 135, false},
      {"a1", 3, 1080, 1920, 135, false},
      {"a1", 2, 0, 0, 64, false},
      {"x,qr_overlay-display=2", 1, 3840, 2160, 270, true},
  };
  // The sizes show that the shorter side counts: 1920 × 1080 and 1080 × 1920 both give 135, and
  // 3840 × 2160 gives 270.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string png = dir_.file(std::string("qr-") + c.id + ".png");
    ASSERT_TRUE(videotest::writeQuarteredPng(png, 64));
    const std::string bgra = dir_.file(std::string("qr-") + c.id + ".bgra");
    // The quoted form is "%", the length in bytes, "%" and then the text as it is. mpv takes that
    // many bytes unread, so the ",qr_overlay-display=2" in the file name cannot replace the real
    // orientation, 1.
    const std::string pathOption = c.quoted ? "%" + std::to_string(bgra.size()) + "%" + bgra : bgra;
    const std::vector<std::string> args = qrOverlayArgs(png, orientationFromQuarterTurns(c.orientation).value(), c.width, c.height, scripts_);
    EXPECT_THAT(args, ElementsAre("--script=" + installed_,
                                  "--script-opts=qr_overlay-path=" + pathOption + ",qr_overlay-size=" +
                                      std::to_string(c.size) + ",qr_overlay-display=" + std::to_string(c.orientation)));
    // Four bytes per pixel: a size of 64 makes 16384 bytes, one of 270 makes 291600.
    EXPECT_EQ(slurp(bgra).size(), 4u * c.size * c.size);
  }
}

}  // namespace
}  // namespace orvanta
