#include "base/file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

TEST(ReadFile, ContentAndErrors) {
  TempDir dir;
  std::string big(200000, 'x');
  EXPECT_EQ(readFile(dir.write("a", big)).value(), big);
  EXPECT_EQ(readFile(dir.write("empty", "")).value(), "");
  EXPECT_EQ(readFilePrefix(dir.file("a"), 10).value(), std::string(10, 'x'));

  auto missing = readFile(dir.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir.file("nope") + ": no such file or directory");

  auto directory = readFile(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message, "read " + dir.path() + ": is a directory");
}

}  // namespace
}  // namespace orvanta
