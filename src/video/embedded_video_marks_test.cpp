/*
 * Plays through successive runs of the player by loading the same marks file again and again. A
 * run "dies" simply by its object going away without `markClosed`, since nothing is written on
 * destruction; the next `load` must then find the videos that were open. The last test puts a
 * link, a directory and a missing parent directory in the file's place.
 */
#include "video/embedded_video_marks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;
using Videos = std::vector<std::string>;

TEST(EmbeddedVideoMarks, VideosOpenWhenARunDiedAreSetAsideForGood) {
  TempDir dir;
  const std::string path = dir.file("marks");
  // A name a line-based file would split, and bytes that are not UTF-8.
  const std::string odd = std::string("clips/a\nb \xff.mp4");
  {
    EmbeddedVideoMarks first = EmbeddedVideoMarks::load(path);
    EXPECT_FALSE(first.setAside("intro.mp4"));
    ASSERT_TRUE(first.markOpen("intro.mp4"));
    ASSERT_TRUE(first.markClosed("intro.mp4"));  // played through
    ASSERT_TRUE(first.markOpen(odd));
    ASSERT_TRUE(first.markOpen("next.mp4"));  // loaded ahead
    // The run dies here, with both open.
  }
  // Finds two open records, in the order they were marked, and rewrites them as set aside.
  EmbeddedVideoMarks second = EmbeddedVideoMarks::load(path);
  EXPECT_EQ(second.newlySetAside(), (Videos{odd, "next.mp4"}));
  EXPECT_TRUE(second.setAside(odd));
  EXPECT_TRUE(second.setAside("next.mp4"));
  EXPECT_FALSE(second.setAside("intro.mp4")) << "closed before the run died";
  // Left open on purpose, so that the third run has one new video beside the two it inherits.
  ASSERT_TRUE(second.markOpen("other.mp4"));

  // Only "other.mp4" is new: the earlier two come back as aside records, which `newlySetAside`
  // leaves out.
  EmbeddedVideoMarks third = EmbeddedVideoMarks::load(path);
  EXPECT_EQ(third.newlySetAside(), Videos{"other.mp4"});
  EXPECT_TRUE(third.setAside(odd)) << "still set aside a run later";
  EXPECT_TRUE(third.setAside("next.mp4"));

  // The third run marked nothing open, but its `load` already saved "other.mp4" as set aside.
  EmbeddedVideoMarks fourth = EmbeddedVideoMarks::load(path);
  EXPECT_TRUE(fourth.newlySetAside().empty()) << "the third run had nothing open";
  EXPECT_TRUE(fourth.setAside("other.mp4"));
}

TEST(EmbeddedVideoMarks, RemembersTheNewestSetAsideVideosOnly) {
  TempDir dir;
  const std::string path = dir.file("marks");
  // Each load sets aside the video the previous round left open, so 65 rounds, v0 to v64, leave v0
  // to v63 set aside and v64 open.
  for (size_t i = 0; i <= kMaxSetAsideVideos; ++i) {
    EmbeddedVideoMarks marks = EmbeddedVideoMarks::load(path);
    ASSERT_TRUE(marks.markOpen("v" + std::to_string(i)));
  }
  // This load adds v64 as the 65th name, one over the limit of 64, which pushes out v0 and leaves
  // v1 as the oldest.
  EmbeddedVideoMarks marks = EmbeddedVideoMarks::load(path);
  EXPECT_FALSE(marks.setAside("v0"));
  EXPECT_TRUE(marks.setAside("v1"));
  EXPECT_TRUE(marks.setAside("v" + std::to_string(kMaxSetAsideVideos)));
}

TEST(EmbeddedVideoMarks, AnythingButOwnRegularFileReadsAsNoMarksAndIsNeverWrittenThrough) {
  TempDir dir;
  const std::string path = dir.file("marks");
  const std::string target = dir.file("elsewhere");
  {
    // Leaves a file with a genuine open record, which would set "crashed.mp4" aside if it were
    // read through the link.
    EmbeddedVideoMarks marks = EmbeddedVideoMarks::load(target);
    ASSERT_TRUE(marks.markOpen("crashed.mp4"));
  }
  const Result<std::string> before = readFile(target);
  ASSERT_TRUE(before);
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // With no marks read, `load` has nothing to save, so the link is still in place until `markOpen`
  // replaces it.
  EmbeddedVideoMarks viaLink = EmbeddedVideoMarks::load(path);
  EXPECT_FALSE(viaLink.setAside("crashed.mp4"));
  ASSERT_TRUE(viaLink.markOpen("new.mp4"));
  EXPECT_EQ(readFile(target).value_or(""), *before) << "the link was replaced, not written through";
  EXPECT_FALSE(std::filesystem::is_symlink(path));

  // The path is now a regular file and has to go before a directory can take its name.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EmbeddedVideoMarks overDirectory = EmbeddedVideoMarks::load(path);
  EXPECT_TRUE(overDirectory.newlySetAside().empty());
  // A file cannot be renamed over a directory, so the save fails.
  EXPECT_FALSE(overDirectory.markOpen("a.mp4")) << "a mark that cannot be written is a failure";
  // The parent directory does not exist, so there is nowhere to write the new file.
  EmbeddedVideoMarks nowhere = EmbeddedVideoMarks::load(dir.file("missing/marks"));
  EXPECT_FALSE(nowhere.markOpen("a.mp4"));
}

}  // namespace
}  // namespace orvanta
