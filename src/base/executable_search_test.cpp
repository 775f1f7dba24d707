/*
 * Sets up two directories that both hold the same program name, only one of them executable, to
 * show that the search passes over unsuitable entries instead of stopping at them.
 */
#include "base/executable_search.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

TEST(FindExecutable, FirstExecutableRegularFileOnThePath) {
  orvanta::testing::TempDir a;
  orvanta::testing::TempDir b;
  std::string plain = a.write("mpv", "not executable");
  std::string tool = b.write("mpv", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  ::chmod(tool.c_str(), 0755);
  // Directories usually carry execute permission too, so this entry tests the regular-file check.
  std::filesystem::create_directory(a.file("dironly"));

  EXPECT_EQ(findExecutable("mpv", a.path() + ":" + b.path()), tool);
  EXPECT_EQ(findExecutable(tool), tool);
  // The empty name must fail before the empty list falls back to PATH.
  struct Miss {
    std::string name;
    std::string searchPath;
  } misses[] = {
      {"mpv", a.path()}, {"dironly", a.path()}, {"nothing", a.path() + ":" + b.path()}, {"", ""},
  };
  for (const Miss& m : misses) {
    auto found = findExecutable(m.name, m.searchPath);
    ASSERT_FALSE(found) << m.name;
    EXPECT_TRUE(found.error().is(std::errc::no_such_file_or_directory));
    EXPECT_EQ(found.error().message, "exec: \"" + m.name + "\": executable file not found in $PATH");
  }
}

}  // namespace
}  // namespace orvanta
