/*
 * Runs errors from each kind of maker through one table, checking text and kind before and after
 * wrapping.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Error, KindSurvivesWrappingAndOnlyTheTextChanges) {
  // The second row has an empty path, which must leave no stray space before the colon; the last
  // has no kind, so it compares equal to the zero value.
  struct Case {
    const char* name;
    Error error;
    std::string message;
    std::errc kind;
  } cases[] = {
      {"from errno", errnoError("open", "/tmp/x", ENOENT), "open /tmp/x: no such file or directory",
       std::errc::no_such_file_or_directory},
      {"from errno without a path", errnoError("accept", "", EMFILE), "accept: too many open files",
       std::errc::too_many_files_open},
      {"chosen kind", makeError(std::errc::invalid_argument, "bad"), "bad", std::errc::invalid_argument},
      {"text only", makeError("bad"), "bad", std::errc{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_TRUE(c.error.is(c.kind));
    // Wrapping returns a new error and leaves the original as it was.
    const Error wrapped = c.error.wrap("context");
    EXPECT_EQ(wrapped.message, "context: " + c.message);
    EXPECT_TRUE(wrapped.is(c.kind));
  }
}

}  // namespace
}  // namespace orvanta
