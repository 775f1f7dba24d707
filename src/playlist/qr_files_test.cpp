#include "playlist/qr_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "playlist/playlist_test_support.h"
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
  ensureAllQRFiles(playlist, dir.path());
  std::string first = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(first, HasSubstr("✅ QR gespeichert: " + dir.file("qr-a1.png") + "\n"));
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

TEST(EnsureAllQRFiles, ExistingPathOfAnyKindIsLeftAlone) {
  TempDir dir;
  std::string victim = dir.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("qr-a1.png").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("qr-b2.png").c_str()), 0);
  Playlist playlist;
  playlist.Items = {item("a1", "", "", 0, "x"), item("b2", "", "", 0, "y")};
  ::testing::internal::CaptureStderr();
  ensureAllQRFiles(playlist, dir.path());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(orvanta::testing::slurp(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

}  // namespace
}  // namespace orvanta
