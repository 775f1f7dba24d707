/*
 * Runs the mode against real offscreen windows and a real libmpv, judging it by its log lines and
 * by the marks file. The first test makes each of the two setup steps fail in turn. The second
 * follows one marks file through a simulated crash, a new setup, and the opening and closing of a
 * clip.
 */
#include "embed/embedded_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "embed/testing/offscreen_gl_window.h"
#include "testing/log_texts.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using orvanta::testing::TempDir;

// Runs `work` with stderr captured and returns the texts of the log lines written meanwhile;
// results of `work` leave through its captures.
std::vector<std::string> loggedWhile(const std::function<void()>& work) {
  ::testing::internal::CaptureStderr();
  work();
  return testing::logTexts(::testing::internal::GetCapturedStderr());
}

TEST(EmbeddedModeTest, WithoutGlOrLibmpvVideosGoToMpvWithOneLineSayingWhy) {
  {
    // A software renderer fails at the GL step, which comes first, so the message names the
    // renderer and not the library.
    testing::OffscreenGlWindow software(64, 48, SDL_RENDERER_SOFTWARE);
    std::unique_ptr<EmbeddedMode> mode;
    const auto lines = loggedWhile([&] { mode = EmbeddedMode::setUp(software.renderer()); });
    EXPECT_EQ(mode, nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"⚠️ Eingebettete Videos nicht möglich (the renderer does not draw with "
                                              "OpenGL or OpenGL ES) – Videos laufen über mpv"});
  }
  testing::OffscreenGlWindow gl(64, 48);
  std::unique_ptr<EmbeddedMode> mode;
  // Here the GL step succeeds, and the library name that cannot be loaded makes the second step
  // fail. The rest of the loader's message varies by system, so only its start is compared.
  const auto lines = loggedWhile([&] { mode = EmbeddedMode::setUp(gl.renderer(), {.library = "libmpv.so.99"}); });
  EXPECT_EQ(mode, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("(load libmpv.so.99: "));
}

TEST(EmbeddedModeTest, AVideoOpenWhenARunDiedPlaysInTheDefaultModeFromThenOn) {
  TempDir dir;
  const std::string marks = dir.file("marks");
  const std::string clip = dir.file("clip.mp4");
  testing::writeTestClip(clip, 1);
  {
    // The object goes out of scope without markClosed, which leaves the marks file as a run that
    // died would.
    EmbeddedVideoMarks earlier = EmbeddedVideoMarks::load(marks);
    ASSERT_TRUE(earlier.markOpen(dir.file("crashed.mp4")));
  }
  testing::OffscreenGlWindow window(64, 48);
  EmbeddedModeOptions options{.marksPath = marks};
  // A fixed decoder makes the summary line predictable whatever board the test runs on, and the
  // probe setting triggers the notice checked below.
  options.environment.hwdec = "no";
  options.environment.probe = "1";
  std::unique_ptr<EmbeddedMode> mode;
  const auto lines = loggedWhile([&] { mode = EmbeddedMode::setUp(window.renderer(), options); });
  ASSERT_NE(mode, nullptr);
  EXPECT_THAT(lines, Contains("⚠️ " + dir.file("crashed.mp4") +
                              " war beim Ende eines abgestürzten Laufs offen – es läuft ab jetzt über mpv"));
  EXPECT_THAT(lines, Contains(HasSubstr("ORVANTA_DISPLAY_MPV_PROBE gilt nicht")));
  EXPECT_THAT(lines, Contains("🎬 Eingebettete Videos: libmpv im Player (hwdec=no, Bilder per CPU)"));
  EXPECT_FALSE(mode->playsHere(dir.file("crashed.mp4")));
  EXPECT_TRUE(mode->playsHere(clip));

  // What a run dying now would leave: read from a copy, since reading the marks rewrites them.
  const auto setAsideByADeathNow = [&] {
    std::filesystem::copy_file(marks, dir.file("copy"), std::filesystem::copy_options::overwrite_existing);
    return EmbeddedVideoMarks::load(dir.file("copy")).newlySetAside();
  };
  Result<std::unique_ptr<EmbeddedVideo>> video = mode->open(clip);
  ASSERT_TRUE(video) << video.error().message;
  // The crashed video is missing from this list because the setup above already set it aside; the
  // list holds just the newly found ones.
  EXPECT_EQ(setAsideByADeathNow(), std::vector<std::string>{clip}) << "marked while open";
  mode->close(std::move(*video));
  EXPECT_TRUE(setAsideByADeathNow().empty()) << "no longer once closed";

  // Closing hands the player's end to `terminations`, where it may still be running. The wait
  // polls every 5 ms and gives up after 10 s, so a hanging end fails the test instead of blocking
  // it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (mode->terminations().oldestRunning() && std::chrono::steady_clock::now() < until) SDL_Delay(5);
  EXPECT_FALSE(mode->terminations().oldestRunning());
}

}  // namespace
}  // namespace orvanta
