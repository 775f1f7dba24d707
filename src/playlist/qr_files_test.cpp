/*
 * Runs ensureAllQRFiles against real files in a temporary directory and judges it by the captured
 * log, the directory's contents and file metadata. The tests also call syncQRFile directly, both
 * to plant files beforehand and to probe them afterwards: Unchanged means the file already held
 * that code.
 */
#include "playlist/qr_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "playlist/testing/playlist_test_support.h"
#include "qr/qr_file.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::item;

using ::testing::HasSubstr;
using orvanta::testing::TempDir;

TEST(EnsureAllQRFiles, WritesMissingFilesOnlyOnce) {
  TempDir dir;
  Playlist playlist;
  playlist.Items = {
      item("a1", "a.jpg", "", 0, "https://example.org/a1"),
      item("n", "n.jpg", "", 0, ""),                         // no QR content: no file
      item("", "c.jpg", "", 0, "third"),                 // no id: named by position
      item("x/y", "d.jpg", "", 0, "slash"),    // "/" in the id: by position
      item("a1", "again.jpg", "", 0, "same id"),
  };
  ::testing::internal::CaptureStderr();
  // Five items give three files: the empty content is skipped, and the second "a1" maps to a path
  // already handled.
  ensureAllQRFiles(playlist, dir.path());
  std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(first, HasSubstr("✅ QR gespeichert: " + dir.file("qr-a1.png") + "\n"));
  // The number is the index in the playlist, so the item without QR content at index 1 still
  // counts and the third item becomes qr-item-2.
  EXPECT_THAT(first, HasSubstr("✅ QR gespeichert: " + dir.file("qr-item-2.png") + "\n"));
  EXPECT_THAT(first, HasSubstr("✅ QR gespeichert: " + dir.file("qr-item-3.png") + "\n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

  // A second start writes nothing; a deleted file is written again, alone.
  ::testing::internal::CaptureStderr();
  ensureAllQRFiles(playlist, dir.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::filesystem::remove(dir.file("qr-item-2.png"));
  ::testing::internal::CaptureStderr();
  ensureAllQRFiles(playlist, dir.path());
  std::string third = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(third, HasSubstr("qr-item-2.png"));
  EXPECT_THAT(third, ::testing::Not(HasSubstr("qr-a1.png")));
}

// Each planted file would betray a plain open-and-write in its own way: the links would change or
// create their target, and a FIFO without a reader would block the open.
TEST(EnsureAllQRFiles, AnythingButTheItemsCodeIsReplacedNeverWrittenThrough) {
  TempDir dir;
  std::string victim = dir.write("victim", "keep");
  Playlist playlist;
  playlist.Items = {item("link", "", "", 0, "x"),    item("dangling", "", "", 0, "y"),
                    item("hard", "", "", 0, "z"),    item("fifo", "", "", 0, "w"),
                    item("stale", "", "", 0, "new"), item("good", "", "", 0, "v")};
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("qr-link.png").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("qr-dangling.png").c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), dir.file("qr-hard.png").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("qr-fifo.png").c_str(), 0666), 0);
  // An older code under the same id, and one that is already right.
  ASSERT_EQ(syncQRFile(dir.file("qr-stale.png"), "old"), QrFileSync::Written);
  ASSERT_EQ(syncQRFile(dir.file("qr-good.png"), "v"), QrFileSync::Written);
  // The inode number is taken now so that it can be compared after the run.
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("qr-good.png").c_str(), &before), 0);

  ::testing::internal::CaptureStderr();
  ensureAllQRFiles(playlist, dir.path());
  std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* id : {"link", "dangling", "hard", "fifo", "stale"}) {
    SCOPED_TRACE(id);
    std::string path = dir.file("qr-" + std::string(id) + ".png");
    EXPECT_THAT(log, HasSubstr("✅ QR gespeichert: " + path + "\n"));
    struct stat st {};
    // lstat looks at the path itself; stat would follow a leftover symlink and report its target
    // as a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A count of 1 shows that qr-hard.png no longer shares an inode with the victim.
    EXPECT_EQ(st.st_nlink, 1u);
  }
  EXPECT_EQ(syncQRFile(dir.file("qr-stale.png"), "new"), QrFileSync::Unchanged) << "the new code is in place";
  EXPECT_THAT(log, ::testing::Not(HasSubstr("qr-good.png"))) << "a file that is right is left as it is";
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("qr-good.png").c_str(), &after), 0);
  // A replacement would put another file under the name; the same inode means it stayed.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(orvanta::testing::slurp(victim), "keep");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

// Two runs must give one log line. If the second item were synced too, the codes would replace
// each other and each run would write twice, four lines in all.
TEST(EnsureAllQRFiles, ItemsSharingAFileKeepTheFirstCode) {
  TempDir dir;
  Playlist playlist;
  playlist.Items = {item("a1", "", "", 0, "first"), item("a1", "", "", 0, "second")};
  ::testing::internal::CaptureStderr();
  ensureAllQRFiles(playlist, dir.path());
  ensureAllQRFiles(playlist, dir.path());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(syncQRFile(dir.file("qr-a1.png"), "first"), QrFileSync::Unchanged);
}

}  // namespace
}  // namespace orvanta
