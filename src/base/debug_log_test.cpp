/*
 * Drives the debug log against real files in a temporary directory: what it creates, how it
 * appends, and what it leaves alone when a link, a FIFO or a missing directory sits at its path.
 * The log is process-wide state, so each fixture test configures it afresh and the teardown
 * switches it off. The time stamp is tested apart, under fixed zones.
 */
#include "base/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::ScopedTimeZone;
using orvanta::testing::slurp;
using orvanta::testing::TempDir;

class DebugLogTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the log lets go of its file while dir_ still exists.
  void TearDown() override { configureDebugLog(false); }
  TempDir dir_;
  std::string path_ = dir_.file("debug.log");
};

TEST_F(DebugLogTest, OffTouchesNothing) {
  configureDebugLog(false, path_);
  debugLogf("Render Bild: index={}, angle={:.0f}", 3, 270.0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(DebugLogTest, CreatesWithModeAndAppendsAfterOldContent) {
  // A fixed umask makes the expected mode independent of the environment: 0644 less 022 is still
  // 0644.
  mode_t old = ::umask(022);
  configureDebugLog(true, path_);
  debugLogf("first {}", 1);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  debugLogf("two\nlines");
  ::umask(old);

  std::string content = slurp(path_);
  // The machine's own zone applies here, so either suffix is accepted; the line break inside the
  // second message is kept as it is.
  std::regex entry(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) first 1\n)"
                   R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d) two\nlines\n$)");
  EXPECT_TRUE(std::regex_match(content, entry)) << content;

  // Nothing is truncated: a second run appends behind what is there.
  configureDebugLog(true, path_);
  debugLogf("third");
  EXPECT_TRUE(slurp(path_).starts_with(content));
  EXPECT_TRUE(slurp(path_).ends_with(" third\n"));
}

TEST_F(DebugLogTest, NeverWritesThroughASymlink) {
  std::string target = dir_.write("target", "keep\n");
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  configureDebugLog(true, path_);
  debugLogf("planted");
  EXPECT_EQ(slurp(target), "keep\n");
}

TEST_F(DebugLogTest, AFifoAtThePathNeitherBlocksNorIsWritten) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0666), 0);
  // With a reader present, a non-blocking open for writing would succeed, so the empty read below
  // really shows that nothing was written.
  int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  configureDebugLog(true, path_);
  debugLogf("planted");
  char buffer[64];
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 0);  // nothing written, writer already gone
  ::close(reader);
  EXPECT_TRUE(slurp(path_).ends_with(" planted\n")) << "a file of the log's own took the FIFO's place";
}

TEST_F(DebugLogTest, UnwritableDirectoryIsSilent) {
  configureDebugLog(true, dir_.file("missing/dir/debug.log"));
  debugLogf("dropped");  // must neither crash nor report
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
}

TEST(Rfc3339Seconds, ZoneSuffix) {
  // 2025-03-14T08:26:53Z
  const long long moment = 1741940813;
  // POSIX zone strings count westward: "XYZ-5:30" lies ahead of UTC and "ABC+3" behind it.
  struct Case {
    const char* zone;
    const char* want;
  } cases[] = {
      {"UTC0", "2025-03-14T08:26:53Z"},
      {"CET-1", "2025-03-14T09:26:53+01:00"},
      {"XYZ-5:30", "2025-03-14T13:56:53+05:30"},
      {"ABC+3", "2025-03-14T05:26:53-03:00"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(rfc3339Seconds(moment), c.want) << c.zone;
  }
}

}  // namespace
}  // namespace orvanta
