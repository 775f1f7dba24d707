/*
 * Checks, as tables of settings and expected options, how the two option builders treat blank,
 * padded and unusual environment values. Each row fills one field of a fresh MpvEnvironment and
 * compares the whole returned vector, so extra or reordered options fail too.
 */
#include "video/mpv_output_args.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/scoped_env.h"

namespace orvanta {
namespace {

using Args = std::vector<std::string>;

TEST(MpvVideoPerformanceArgs, FixedOptionsAndTheVideoSyncMode) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "--video-sync=audio"},
      {"  ", "--video-sync=audio"},
      {" display-resample\t", "--video-sync=display-resample"},
      {"Not-Validated", "--video-sync=Not-Validated"},
  };
  for (const auto& [value, syncOption] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    MpvEnvironment environment;
    // An unset variable and an empty one are the same here: nullopt only changes the trace label,
    // and the field is left empty either way.
    environment.videoSync = value.value_or("");
    EXPECT_EQ(getMpvVideoPerformanceArgs(environment),
              (Args{"--scale=bilinear", "--dscale=bilinear", "--interpolation=no", syncOption}));
  }
}

TEST(MpvDrmModeArgs, ScreenSizeOrTheEnvironmentsMode) {
  struct Case {
    std::optional<std::string> value;
    int width;
    int height;
    Args args;
  };
  // A usable setting outranks the screen size, so "\t1280x720@60 " works with a 0x0 screen, while
  // a blank one needs both sides at 1 or more.
  const std::vector<Case> cases = {
      {std::nullopt, 1920, 1080, {"--drm-mode=1920x1080"}},
      {" ", 3840, 2160, {"--drm-mode=3840x2160"}},
      {std::nullopt, 0, 1080, {}},
      {std::nullopt, 1920, 0, {}},
      {std::nullopt, -1, -1, {}},
      {" Preferred ", 1920, 1080, {}},
      {"0", 1920, 1080, {}},
      {"no", 1920, 1080, {}},
      {"OFF", 1920, 1080, {}},
      {"None", 1920, 1080, {}},
      {"1280x720", 1920, 1080, {"--drm-mode=1280x720"}},
      {"\t1280x720@60 ", 0, 0, {"--drm-mode=1280x720@60"}},
      {"Mode-Name", 1920, 1080, {"--drm-mode=Mode-Name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)") + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    MpvEnvironment environment;
    environment.drmMode = c.value.value_or("");
    EXPECT_EQ(getMpvDrmModeArgs(environment, c.width, c.height), c.args);
  }
}

}  // namespace
}  // namespace orvanta
