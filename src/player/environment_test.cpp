/*
 * Checks that environment variables reach the right fields of the settings struct and that the
 * playback socket path is not cached. The fixture changes the environment of the whole test
 * process, so it notes each name it sets and removes those after the test.
 */
#include "player/environment.h"

#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// Sets the variables for one test and removes them again.
class EnvironmentTest : public ::testing::Test {
 protected:
  // Runs after a failed expectation too, so no value leaks into the next test. Variables are
  // removed, not put back to what they held before the test.
  void TearDown() override {
    for (const std::string& name : set_) ::unsetenv(name.c_str());
  }
  void set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }
  std::vector<std::string> set_;
};

TEST_F(EnvironmentTest, EveryVariableLandsInItsSetting) {
  using Field = std::function<std::string(const PlayerEnvironment&)>;
  // Pairs each variable with the field it must fill, so one table drives both the setting and the
  // checking.
  const std::pair<const char*, Field> cases[] = {
      {"ORVANTA_DISPLAY_CMD_SOCKET", [](const PlayerEnvironment& e) { return e.commandSocket; }},
      {"ORVANTA_DISPLAY_PICTURE_MEMORY_MB", [](const PlayerEnvironment& e) { return e.pictureMemoryMb; }},
      {"ORVANTA_DISPLAY_TEXTURE_MEMORY_MB", [](const PlayerEnvironment& e) { return e.textureMemoryMb; }},
      {"ORVANTA_DISPLAY_MPV_HWDEC", [](const PlayerEnvironment& e) { return e.mpv.hwdec; }},
      {"ORVANTA_DISPLAY_MPV_VO", [](const PlayerEnvironment& e) { return e.mpv.vo; }},
      {"ORVANTA_DISPLAY_MPV_PROBE", [](const PlayerEnvironment& e) { return e.mpv.probe; }},
      {"ORVANTA_DISPLAY_MPV_VIDEO_SYNC", [](const PlayerEnvironment& e) { return e.mpv.videoSync; }},
      {"ORVANTA_DISPLAY_MPV_DRM_MODE", [](const PlayerEnvironment& e) { return e.mpv.drmMode; }},
  };
  // Each value contains its variable's own name, so two mixed-up fields would fail; the leading
  // blank shows that the text arrives untrimmed.
  for (const auto& [name, field] : cases) set(name, std::string(" value of ") + name);
  set("ORVANTA_DISPLAY_DEBUG", "TRUE");
  set("ORVANTA_DISPLAY_TESTMODE", "yes");

  const PlayerEnvironment environment = readPlayerEnvironment();
  for (const auto& [name, field] : cases) EXPECT_EQ(field(environment), std::string(" value of ") + name);
  EXPECT_TRUE(environment.debug);
  EXPECT_FALSE(environment.testMode) << "only 1 and true switch on";
}

TEST_F(EnvironmentTest, PlaybackSocketIsReadAtEveryCall) {
  set("ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/run/a.sock");
  EXPECT_EQ(playbackSocketPath(), "/run/a.sock");
  set("ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/run/b.sock");
  EXPECT_EQ(playbackSocketPath(), "/run/b.sock");
}

}  // namespace
}  // namespace orvanta
