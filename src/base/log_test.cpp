/*
 * Checks the time prefix, the complete line on standard error and the exit status of a fatal
 * message.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

TEST(LogTimestamp, LocalDateAndTimeWithSlashes) {
  // "CET-1" lies one hour ahead of UTC, so 08:26:53 UTC has to appear as 09:26:53.
  orvanta::testing::ScopedTimeZone zone("CET-1");
  EXPECT_EQ(logTimestamp(1741940813), "2025/03/14 09:26:53 ");
}

TEST(LogLine, OneLineWithPrefix) {
  ::testing::internal::CaptureStderr();
  logf("📝 Display-Wert aus Config: {} (Flag: {})", 2, 0);
  std::string out = ::testing::internal::GetCapturedStderr();
  // The time differs between runs, so only its length counts: 10 for the date, 8 for the time and
  // 2 blanks.
  EXPECT_EQ(out.size(), 20 + std::string("📝 Display-Wert aus Config: 2 (Flag: 0)\n").size());
  EXPECT_TRUE(out.ends_with(" 📝 Display-Wert aus Config: 2 (Flag: 0)\n")) << out;
}

TEST(Fatal, WritesTheLineAndEndsWithStatusOne) {
  EXPECT_EXIT(fatalf("Konnte playlist.json nicht lesen: {}", "boom"), ::testing::ExitedWithCode(1),
              "Konnte playlist.json nicht lesen: boom");
}

}  // namespace
}  // namespace orvanta
