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
  std::filesystem::create_directory(a.file("dironly"));

  EXPECT_EQ(findExecutable("mpv", a.path() + ":" + b.path()), tool);
  EXPECT_EQ(findExecutable("mpv", a.path()), std::nullopt);
  EXPECT_EQ(findExecutable("dironly", a.path()), std::nullopt);
  EXPECT_EQ(findExecutable("nothing", a.path() + ":" + b.path()), std::nullopt);
  EXPECT_EQ(findExecutable(tool), tool);
  EXPECT_EQ(findExecutable(""), std::nullopt);
}

}  // namespace
}  // namespace orvanta
