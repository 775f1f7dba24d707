/*
 * Pins which spellings turn a switch on, and that a caller cannot tell an unset variable from an
 * empty one.
 */
#include "base/env.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(EnvSwitchOn, OnlyOneAndTrueInAnyCase) {
  for (std::string_view on : {"1", "true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(envSwitchOn(on)) << on;
  // "01", " 1" and "true " show that the value is neither parsed as a number nor trimmed.
  for (std::string_view off : {"", "0", "yes", "on", "t", "01", " 1", "true ", "false"}) {
    EXPECT_FALSE(envSwitchOn(off)) << off;
  }
}

TEST(GetEnv, UnsetAndEmptyReadTheSame) {
  ::unsetenv("ORVANTA_DISPLAY_TEST_VAR");
  EXPECT_EQ(getEnv("ORVANTA_DISPLAY_TEST_VAR"), "");
  ::setenv("ORVANTA_DISPLAY_TEST_VAR", "", 1);
  EXPECT_EQ(getEnv("ORVANTA_DISPLAY_TEST_VAR"), "");
  ::setenv("ORVANTA_DISPLAY_TEST_VAR", "x", 1);
  EXPECT_EQ(getEnv("ORVANTA_DISPLAY_TEST_VAR"), "x");
  ::unsetenv("ORVANTA_DISPLAY_TEST_VAR");
}

}  // namespace
}  // namespace orvanta
