/*
 * Checks RotatingLogFile against real files in a temporary directory, judging it by what the file
 * system holds after each append. The tests cover rotation by size into a single `.1` file, a log
 * file that disappears between appends, several threads sharing one log, and foreign objects
 * waiting at the log's path. A file named victim serves as the witness in the link cases: its text
 * must still read "keep" afterwards.
 */
#include "base/rotating_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;

// The status of `path` itself.
struct stat linkStatus(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link shows as a link and not as the file behind it.
  // If the call fails, the zeroed status goes back, which no S_ISREG check accepts.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

TEST(RotatingLogFile, MovesTheFullFileAsideOnceAndStartsAnew) {
  TempDir dir;
  const std::string path = dir.write("log", "old!\n");  // 5 bytes from an earlier run
  const std::string victim = dir.write("victim", "keep");
  // Rotation must replace this link; writing the old log through it would overwrite the victim.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".1").c_str()), 0);
  RotatingLogFile log(path, 20, 0644);
  EXPECT_EQ(log.rotatedPath(), path + ".1");

  ASSERT_TRUE(log.append("aaaaaaaaa\n"));  // 15 bytes: fits
  ASSERT_TRUE(log.append("bbbb\n"));       // 20 bytes: exactly at the limit
  EXPECT_EQ(slurp(path), "old!\naaaaaaaaa\nbbbb\n");
  // 20 bytes plus 2 would make 22, over the limit of 20.
  ASSERT_TRUE(log.append("c\n"));  // would pass the limit: the full file moves aside
  EXPECT_EQ(slurp(path), "c\n");
  EXPECT_EQ(slurp(path + ".1"), "old!\naaaaaaaaa\nbbbb\n");
  EXPECT_TRUE(S_ISREG(linkStatus(path + ".1").st_mode)) << "the link at .1 is replaced";
  EXPECT_EQ(slurp(victim), "keep");

  const std::string big(30, 'x');
  // The 2 bytes already there plus 30 pass the limit, so "c\n" moves to `.1` and displaces the
  // 20-byte file.
  ASSERT_TRUE(log.append(big));  // larger than the limit: whole, in a file of its own
  EXPECT_EQ(slurp(path), big);
  EXPECT_EQ(slurp(path + ".1"), "c\n") << "only one older file is kept";
}

TEST(RotatingLogFile, AFileRemovedOrMovedAwayIsMadeAgain) {
  TempDir dir;
  const std::string path = dir.file("log");
  // The limit of 1 MiB keeps rotation by size out of this test.
  RotatingLogFile log(path, 1 << 20, 0644);
  ASSERT_TRUE(log.append("one\n"));
  // A rename leaves open descriptors on the moved file, so a log that kept writing to its old
  // descriptor would add "two" there.
  std::filesystem::rename(path, dir.file("moved"));
  ASSERT_TRUE(log.append("two\n"));
  std::filesystem::remove(path);
  ASSERT_TRUE(log.append("three\n"));
  EXPECT_EQ(slurp(dir.file("moved")), "one\n");
  EXPECT_EQ(slurp(path), "three\n");
}

TEST(RotatingLogFile, EntriesFromSeveralThreadsStayWholeAcrossRotations) {
  TempDir dir;
  const std::string path = dir.file("log");
  // 40 entries of 100 bytes fit in 4096 and a 41st would not, so the 2000 entries written below
  // force many rotations while the threads compete.
  RotatingLogFile log(path, 4096, 0644);
  const std::string entry = std::string(99, 'x') + "\n";
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) EXPECT_TRUE(log.append(entry));
    });
  }
  // Joining first means the files no longer change while they are read, and the locals captured by
  // reference outlive the threads.
  for (auto& writer : writers) writer.join();
  for (const std::string& file : {path, log.rotatedPath()}) {
    const std::string content = slurp(file);
    EXPECT_LE(content.size(), 4096u) << file;
    std::istringstream lines(content);
    // getline strips the newline, so it is put back before comparing; a split or merged entry
    // shows up as a line of the wrong length.
    for (std::string line; std::getline(lines, line);) ASSERT_EQ(line + "\n", entry) << file;
  }
}

TEST(RotatingLogFile, WhatIsPlantedAtThePathIsReplacedNeverWrittenThrough) {
  TempDir dir;
  const std::string victim = dir.write("victim", "keep");
  enum class Reader { None, Held };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    Reader reader = Reader::None;  // a reader holding a FIFO open lets an open for writing succeed
  } cases[] = {
      {"symbolic link", [&](const std::string& path) { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }},
      {"dangling link", [&](const std::string& path) { ASSERT_EQ(::symlink("nowhere", path.c_str()), 0); }},
      {"hard link", [&](const std::string& path) { ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0); }},
      {"FIFO", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
      {"FIFO with a reader", [&](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
       Reader::Held},
      {"a stranger's file",
       [&](const std::string& path) {
         // `write` takes a name within the directory, so the name is cut back out of the full
         // path.
         dir.write(std::filesystem::path(path).filename().string(), "theirs");
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a stranger's file" && ::geteuid() != 0) continue;  // needs root to give it away
    // Naming the file after the case gives each one its own path in the shared directory.
    const std::string path = dir.file(std::string(c.name) + ".log");
    c.plant(path);
    // O_NONBLOCK lets the read end open at once, without waiting for a writer. It has to be open
    // before the append for the case to mean anything.
    const int reader = c.reader == Reader::Held ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    RotatingLogFile log(path, 1 << 20, 0644);
    ASSERT_TRUE(log.append("entry\n"));
    const struct stat status = linkStatus(path);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // A file still hard-linked to the victim would count 2 links.
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(slurp(path), "entry\n");
    EXPECT_EQ(slurp(victim), "keep");
    if (reader >= 0) {
      char byte = 0;
      // An empty FIFO that no writer holds open reads as end of file, 0; a byte written into it
      // would give 1.
      EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
      ::close(reader);
    }
  }
  // The dangling link's target is relative to its own directory, so a write through it would have
  // created this file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

}  // namespace
}  // namespace orvanta
