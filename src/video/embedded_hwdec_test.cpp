/*
 * Checks the hardware decoder name chosen from the environment's setting and the board class, then
 * two names that `copyBackHwdec` must leave alone.
 */
#include "video/embedded_hwdec.h"

#include <gtest/gtest.h>

#include "video/board_model.h"

namespace orvanta {
namespace {

TEST(EmbeddedHwdec, BoardDecoderInItsCopyBackFormOrTheEnvironmentsAsGiven) {
  struct Case {
    std::string forced;
    int boardClass;
    std::string expected;
  } cases[] = {
      {"", kPiBoardClassPi5, "drm-copy"},
      {"", kPiBoardClassPi4, "v4l2m2m-copy"},
      {"", kPiBoardClassOther, "v4l2m2m-copy"},
      {" v4l2m2m ", kPiBoardClassPi5, "v4l2m2m"},  // as given, only trimmed
      {"no", kPiBoardClassOther, "no"},
      {"  ", kPiBoardClassPi5, "drm-copy"},
  };
  for (const Case& c : cases) {
    MpvEnvironment environment;
    // A value of spaces alone counts as unset and falls back to the board's decoder, while "no" is
    // a setting like any other.
    environment.hwdec = c.forced;
    EXPECT_EQ(embeddedHwdec(environment, c.boardClass), c.expected)
        << "'" << c.forced << "' on class " << c.boardClass;
  }
  // A name already in its copy form gains no second suffix, and "auto-safe" gains none at all.
  EXPECT_EQ(copyBackHwdec("drm-copy"), "drm-copy");
  EXPECT_EQ(copyBackHwdec("auto-safe"), "auto-safe");
}

}  // namespace
}  // namespace orvanta
