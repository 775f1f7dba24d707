/*
 * Checks the file helpers on real directories, links, FIFOs and devices, comparing whole error
 * messages because their wording is part of what callers show. Several cases guard against
 * following a link or blocking on a special file. Where permission bits are compared, the umask is
 * cleared first.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/scoped_umask.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

TEST(ReadFile, ContentAndErrors) {
  TempDir dir;
  // Larger than the 65536-byte read buffer, so the content has to be joined from at least four
  // reads.
  std::string big(200000, 'x');
  EXPECT_EQ(readFile(dir.write("a", big)).value(), big);
  EXPECT_EQ(readFile(dir.write("empty", "")).value(), "");
  EXPECT_EQ(readFilePrefix(dir.file("a"), 10).value(), std::string(10, 'x'));

  auto missing = readFile(dir.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir.file("nope") + ": no such file or directory");

  // A directory can be opened for reading, so the failure appears only at the read and the message
  // starts with "read".
  auto directory = readFile(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + dir.path() + ": is a directory");
}

TEST(ReadRegularFile, ReadsOnlyABoundedRegularFileAndNeverBlocks) {
  TempDir dir;
  const std::string small = dir.write("small", "12345");
  ASSERT_EQ(::symlink(small.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
  // The limit is five bytes: "12345" just fits and "123456" is one over. The FIFO has no writer
  // and the device never ends, so both must be refused before any reading.
  struct Case {
    std::string path;
    Links links;
    std::string content;  // or the error
  } cases[] = {
      {small, Links::Refuse, "12345"},
      {dir.write("big", "123456"), Links::Refuse, "read " + dir.file("big") + ": file larger than 5 bytes"},
      {dir.file("link"), Links::Follow, "12345"},
      {dir.file("link"), Links::Refuse, "open " + dir.file("link") + ": too many levels of symbolic links"},
      {dir.file("fifo"), Links::Follow, "open " + dir.file("fifo") + ": not a regular file"},
      {"/dev/zero", Links::Follow, "open /dev/zero: not a regular file"},
  };
  for (const Case& c : cases) {
    auto content = readRegularFile(c.path, 5, c.links);
    // One column serves both outcomes: the content on success, the message on failure.
    EXPECT_EQ(content ? *content : content.error().message, c.content) << c.path;
  }
}

TEST(RenameAndRemove, ActOnLinksNotTheirTargetsAndNameBothPathsInErrors) {
  TempDir dir;
  const std::string target = dir.write("target", "kept");
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  // The rename takes the place of the link itself; writing through it would have changed the
  // target.
  ASSERT_TRUE(renamePath(dir.write("new", "fresh"), link));
  EXPECT_EQ(readFile(link).value(), "fresh");
  EXPECT_EQ(readFile(target).value(), "kept");

  // A second link is needed because the first is a regular file by now.
  ASSERT_EQ(::symlink(target.c_str(), dir.file("link2").c_str()), 0);
  ASSERT_TRUE(removePath(dir.file("link2")));
  // The check must not follow links, or it would report on the target instead of the removed
  // entry.
  EXPECT_FALSE(lstatPath(dir.file("link2")));
  EXPECT_EQ(readFile(target).value(), "kept");

  auto renamed = renamePath(dir.file("nope"), link);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "rename " + dir.file("nope") + " " + link + ": no such file or directory");
  auto removed = removePath(dir.file("nope"));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "remove " + dir.file("nope") + ": no such file or directory");
}

TEST(ParentDirectory, TextBeforeTheLastSlash) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/run/orvanta/cmd.sock", "/run/orvanta"}, {"a//b", "a"}, {"/cmd.sock", "/"}, {"//cmd.sock", "/"},
      {"cmd.sock", "."},                          {"", "."},     {"a/b/", "a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(parentDirectory(c.path), c.parent) << c.path;
}

TEST(MakeDirectories, CreatesMissingParentsAndLeavesExistingOnes) {
  TempDir dir;
  // Mode 0700 differs from the 0755 requested below, which shows that an existing directory keeps
  // its permissions.
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0700), 0);
  Status made, again;
  {
    // With no mask the new directories get exactly 0755. The scope ends before the assertions, so
    // the old mask is back even when one fails.
    orvanta::testing::ScopedUmask noMask(0);
    made = makeDirectories(dir.file("a/b/c/"), 0755);
    again = makeDirectories(dir.file("a/b/c"), 0755);
  }
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(again);
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir.file("a")), 0700u);
  EXPECT_EQ(mode(dir.file("a/b")), 0755u);
  EXPECT_EQ(mode(dir.file("a/b/c")), 0755u);

  const std::string file = dir.write("file", "x");
  // The deeper path fails at its ancestor, and the error must name that file rather than the path
  // requested.
  for (const std::string& path : {file, file + "/sub/deeper"}) {
    const Status blocked = makeDirectories(path, 0755);
    ASSERT_FALSE(blocked) << path;
    EXPECT_EQ(blocked.error().message, "mkdir " + file + ": not a directory");
  }
}

}  // namespace
}  // namespace orvanta
