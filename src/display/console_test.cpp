/*
 * Checks the console search at three levels: the candidate list built from the active-terminal
 * file, the real switch on paths that are no console, and the walk through the candidates.
 * Temporary files take the place of the sysfs file and the devices. `blankConsole` returns
 * nothing, so its tests judge it by the paths a replaced switch records and by the debug log.
 */
#include "display/console.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;

const std::vector<std::string> kFallbacks{"/dev/tty0", "/dev/tty", "/dev/console"};

struct ActiveFileCase {
  const char* name;
  std::optional<std::string> content;  // nullopt: the file does not exist
  std::vector<std::string> expected;
};

// gtest prints this name for a failing case instead of the struct's raw bytes.
void PrintTo(const ActiveFileCase& c, std::ostream* out) { *out << c.name; }

class VtGraphicsPathsTable : public ::testing::TestWithParam<ActiveFileCase> {};

TEST_P(VtGraphicsPathsTable, ForegroundTerminalFirstThenTheFixedDevices) {
  const ActiveFileCase& c = GetParam();
  TempDir dir;
  // `deviceDir` keeps its default, which is why "tty3\n" is expected to come back as "/dev/tty3".
  ConsolePaths paths;
  paths.activeTerminalFile = dir.file("active");
  if (c.content) dir.write("active", *c.content);
  EXPECT_EQ(vtGraphicsPaths(paths), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VtGraphicsPathsTable,
    ::testing::Values(
        ActiveFileCase{"Missing", std::nullopt, kFallbacks},
        ActiveFileCase{"Empty", "", kFallbacks},
        ActiveFileCase{"OnlyWhiteSpace", " \n\t \n", kFallbacks},
        ActiveFileCase{"Tty3", "tty3\n", {"/dev/tty3", "/dev/tty0", "/dev/tty", "/dev/console"}},
        ActiveFileCase{"Padded", "  tty2 \r\n", {"/dev/tty2", "/dev/tty0", "/dev/tty", "/dev/console"}},
        // Duplicates are kept.
        ActiveFileCase{"Tty0", "tty0\n", {"/dev/tty0", "/dev/tty0", "/dev/tty", "/dev/console"}}),
    [](const ::testing::TestParamInfo<ActiveFileCase>& info) { return std::string(info.param.name); });

// The iterator holds a descriptor of its own while it counts, so the result is one too high; both
// calls carry the same extra one, and comparing them stays exact.
size_t openDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(SetVTGraphics, FailsOnWhatIsNoConsoleAndKeepsNoDescriptor) {
  TempDir dir;
  const std::string regular = dir.write("not-a-tty", "x");
  const std::string missing = dir.file("missing");
  const size_t before = openDescriptorCount();

  auto refused = setVTGraphics(regular);
  ASSERT_FALSE(refused);
  // A regular file opens, so this failure comes from the ioctl, when a descriptor is already held
  // and has to be closed again.
  EXPECT_EQ(refused.error().message, "ioctl KDSETMODE " + regular + ": inappropriate ioctl for device");

  auto absent = setVTGraphics(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "open " + missing + ": no such file or directory");

  auto directory = setVTGraphics(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "open " + dir.path() + ": is a directory");

  EXPECT_EQ(openDescriptorCount(), before);
  EXPECT_EQ(slurp(regular), "x");  // opened without truncation
}

class BlankConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureDebugLog(true, debugLog_);
    console_.paths.activeTerminalFile = dir_.write("active", "tty3\n");
    // The terminal's name is appended directly, so the slash has to be part of the directory.
    console_.paths.deviceDir = dir_.path() + "/";
    console_.paths.fallbackDevices = {dir_.file("tty0"), dir_.file("tty"), dir_.file("console")};
  }
  // The log setting outlives the fixture, so it is switched off for the tests that follow.
  void TearDown() override { configureDebugLog(false); }

  // Records every device tried; succeeds only for `accepting`.
  void acceptOnly(const std::string& accepting) {
    // `accepting` is captured by value because the switch runs after this method has returned.
    console_.setGraphics = [this, accepting](const std::string& path) -> Status {
      tried_.push_back(path);
      if (path == accepting) return {};
      return fail("refused");
    };
  }

  TempDir dir_;
  // Initialised from `dir_`, which therefore has to be declared first.
  std::string debugLog_ = dir_.file("debug.log");
  ConsoleAccess console_;
  std::vector<std::string> tried_;
};

TEST_F(BlankConsoleTest, StopsAtTheFirstDeviceThatAcceptsAndNamesIt) {
  acceptOnly(dir_.file("tty0"));
  blankConsole(console_);
  // The foreground terminal refused; the search went on and ended at the first success.
  EXPECT_EQ(tried_, (std::vector<std::string>{dir_.file("tty3"), dir_.file("tty0")}));
  std::string log = slurp(debugLog_);
  EXPECT_TRUE(log.ends_with(" blankConsole: KD_GRAPHICS auf " + dir_.file("tty0") + "\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(BlankConsoleTest, ReportsNothingWhenNoDeviceAccepts) {
  acceptOnly("");
  blankConsole(console_);
  // One attempt for tty3 from the active file plus three for the fallbacks.
  EXPECT_EQ(tried_.size(), 4u);
  // Configuring the log creates no file, so its absence shows that no line was written.
  EXPECT_FALSE(std::filesystem::exists(debugLog_));

  // The real switch on devices that open but refuse the request, and on missing ones.
  dir_.write("tty3", "");
  dir_.write("tty", "");
  console_.setGraphics = setVTGraphics;
  blankConsole(console_);
  EXPECT_FALSE(std::filesystem::exists(debugLog_));
}

}  // namespace
}  // namespace orvanta
