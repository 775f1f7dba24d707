/*
 * Plays small clips made with ffmpeg through the real libmpv into an SDL texture on a hidden
 * window, and checks phases, timing and the pixels that reach the screen. The fixture owns what a
 * video borrows: the renderer, the shared GL context, the terminations and the software frame
 * buffer. Nothing moves on its own here: a test opens a video, calls `update` until a phase is
 * reached, then calls `play` and updates again. Files that cannot play and a renderer without GL
 * are covered too.
 */
#include "embed/embedded_video.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "embed/testing/offscreen_gl_window.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using orvanta::testing::TempDir;

// Five times the clip's 64 x 48 each way, so the clip fills the window undistorted.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;

// Loaded at the first call and kept until the process ends, since each video holds a reference to
// it. With no library there is nothing to refer to, hence the abort.
const LibMpv& libMpv() {
  static const Result<LibMpv> loaded = loadLibMpv();
  if (!loaded) std::abort();
  return *loaded;
}

struct Rgb {
  int red;
  int green;
  int blue;
};

class EmbeddedVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.renderer(), nullptr);
    renderer_ = window_.renderer();
    Result<std::unique_ptr<SharedGlContext>> gl = SharedGlContext::create(renderer_);
    ASSERT_TRUE(gl) << gl.error().message;
    gl_ = std::move(*gl);
  }
  void TearDown() override {
    // libmpv's ends are over before the test's memory is checked.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (terminations_.oldestRunning() && std::chrono::steady_clock::now() < until) SDL_Delay(5);
    // Not fatal, so the GL context below is still released after a timeout.
    EXPECT_FALSE(terminations_.oldestRunning()) << "libmpv did not end within 10 s";
    gl_.reset();
  }

  std::string makeClip(const std::string& name, int seconds) {
    const std::string path = dir_.file(name);
    testing::writeTestClip(path, seconds);
    return path;
  }

  // Decodes without hardware, so the result does not hang on the machine's decoder. Null only when
  // libmpv could not be set up; a bad file still gives a video, which fails later through its
  // phase.
  std::unique_ptr<EmbeddedVideo> open(const std::string& path,
                                      EmbeddedVideoOptions::Drawing drawing = EmbeddedVideoOptions::Drawing::kGl) {
    Result<std::unique_ptr<EmbeddedVideo>> video = EmbeddedVideo::open(
        {libMpv(), *gl_, renderer_, terminations_, softwareFrame_}, path, EmbeddedVideoOptions{.hwdec = "no", .drawing = drawing});
    EXPECT_TRUE(video) << video.error().message;
    return video ? std::move(*video) : nullptr;
  }

  // Updates `video` about every 5 ms until `done` holds, for at most 20 s.
  static bool updateUntil(EmbeddedVideo& video, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      video.update(std::chrono::steady_clock::now());
      // Asked after the update, so it sees what that update took in.
      if (done()) return true;
      SDL_Delay(5);
    }
    return false;
  }

  // The screen's colour at (x, y) after the texture is drawn over all of it.
  Rgb shownAt(SDL_Texture* texture, int x, int y) {
    // Black first, so a copy that draws nothing cannot pass for an earlier picture.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
    std::array<std::uint8_t, 4> pixel{};
    const SDL_Rect at{x, y, 1, 1};
    // RGBA32 is red, green, blue, alpha in byte order on any machine; the row length of 4 is one
    // pixel.
    EXPECT_EQ(SDL_RenderReadPixels(renderer_, &at, SDL_PIXELFORMAT_RGBA32, pixel.data(), 4), 0) << SDL_GetError();
    return {pixel[0], pixel[1], pixel[2]};
  }

  // Opens `clip` (red over blue, a second long) and follows it through its phases to its end.
  void playsThrough(const std::string& clip, EmbeddedVideoOptions::Drawing drawing,
                    std::chrono::steady_clock::duration late);

  // Destroyed in reverse order, so the window outlives the context and the buffer, and the
  // directory goes last.
  TempDir dir_;
  testing::OffscreenGlWindow window_{kScreenWidth, kScreenHeight};
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SharedGlContext> gl_;
  MpvTerminations terminations_;
  AlignedBuffer softwareFrame_;
};

TEST_F(EmbeddedVideoTest, OpensPausedOnItsFirstFrameUprightThenPlaysToItsEndAndHoldsTheLastFrame) {
  const std::string clip = makeClip("clip.mp4", 1);
  using Drawing = EmbeddedVideoOptions::Drawing;
  // Drawn on the CPU, as if it had started playing 10 s ago: it trails the clock from its first
  // update on, so libmpv drops late frames, and it still plays to its end.
  playsThrough(clip, Drawing::kGl, {});
  playsThrough(clip, Drawing::kSoftware, std::chrono::seconds(10));
}

void EmbeddedVideoTest::playsThrough(const std::string& clip, EmbeddedVideoOptions::Drawing drawing,
                                     std::chrono::steady_clock::duration late) {
  SCOPED_TRACE(drawing == EmbeddedVideoOptions::Drawing::kGl ? "GL" : "software");
  std::unique_ptr<EmbeddedVideo> video = open(clip, drawing);
  ASSERT_NE(video, nullptr);
  // Waits for any phase but opening, so a failure ends the wait at once and the next check prints
  // its reason.
  ASSERT_TRUE(updateUntil(*video, [&] { return video->phase() != EmbeddedVideo::Phase::kOpening; }));
  ASSERT_EQ(video->phase(), EmbeddedVideo::Phase::kReady) << video->failure();
  ASSERT_NE(video->texture(), nullptr);
  // The length may become known later than the first frame.
  ASSERT_TRUE(updateUntil(*video, [&] { return video->secondsLeft().has_value(); }));
  EXPECT_NEAR(video->secondsLeft().value_or(-1), 1.0, 0.15) << "all of its second";
  int width = 0;
  int height = 0;
  SDL_QueryTexture(video->texture(), nullptr, nullptr, &width, &height);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  // Window row 48 of 240 falls in clip row 9, in the red half (0 to 23); row 192 falls in row 38,
  // in the blue. An upside-down picture would swap them.
  const Rgb top = shownAt(video->texture(), kScreenWidth / 2, kScreenHeight / 5);
  const Rgb bottom = shownAt(video->texture(), kScreenWidth / 2, kScreenHeight * 4 / 5);
  EXPECT_GT(top.red, 200);
  EXPECT_LT(top.blue, 60);
  EXPECT_GT(bottom.blue, 200);
  EXPECT_LT(bottom.red, 60);

  // Paused: nothing moves until it is told to play.
  SDL_Delay(300);
  video->update(std::chrono::steady_clock::now());
  EXPECT_EQ(video->phase(), EmbeddedVideo::Phase::kReady);
  EXPECT_TRUE(video->playbackState().paused);

  // With `late` at 10 s the first frame's time is long over, so the next update may unpause at
  // once.
  const auto playAt = std::chrono::steady_clock::now() - late;
  video->play(playAt);
  if (late == std::chrono::steady_clock::duration::zero()) {
    // Its first frame keeps its own tenth of a second: libmpv stays paused until then, however
    // long the loop takes (here its clock stands still just short of it).
    for (int i = 0; i < 20; ++i) {
      // At 10 frames/s the first frame is due to end at 100 ms. The loop takes at least 200 ms of
      // real time but always reports 95 ms, so only the time passed in can keep libmpv paused.
      video->update(playAt + std::chrono::milliseconds(95));
      SDL_Delay(10);
    }
    EXPECT_EQ(video->phase(), EmbeddedVideo::Phase::kPlaying);
    EXPECT_TRUE(video->playbackState().paused);
    EXPECT_EQ(video->playbackState().position.value_or(-1), 0.0);
  }
  ASSERT_TRUE(updateUntil(*video, [&] { return video->phase() != EmbeddedVideo::Phase::kPlaying; }));
  EXPECT_EQ(video->phase(), EmbeddedVideo::Phase::kEnded) << video->failure();
  // Half of the clip's ten frames is enough, as the late run drops some.
  EXPECT_GE(video->framesDrawn(), 5u) << "a second at 10 frames/s";
  EXPECT_TRUE(video->playbackState().atEnd);
  // False for 0 s and true for 10 s, against a budget of 500 ms.
  EXPECT_EQ(video->droppingLateFrames(), late > EmbeddedVideo::kLateBudget);
  EXPECT_GT(shownAt(video->texture(), kScreenWidth / 2, kScreenHeight / 5).red, 200) << "the last frame stays";
}

TEST_F(EmbeddedVideoTest, AFileThatIsNoVideoOrIsMissingFails) {
  const std::string text = dir_.file("notes.mp4");
  // The temporary stream closes at the end of this statement, so the text is on disk before libmpv
  // opens it.
  std::ofstream(text) << "not a video at all\n";
  for (const std::string& path : {text, dir_.file("missing.mp4")}) {
    std::unique_ptr<EmbeddedVideo> video = open(path);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(updateUntil(*video, [&] { return video->phase() != EmbeddedVideo::Phase::kOpening; })) << path;
    EXPECT_EQ(video->phase(), EmbeddedVideo::Phase::kFailed) << path;
    EXPECT_FALSE(video->failure().empty()) << path;
    EXPECT_EQ(video->texture(), nullptr) << path;
  }
}

// Does without the fixture, whose set-up requires a shared context.
TEST(SharedGlContextTest, ASoftwareRendererHasNone) {
  testing::OffscreenGlWindow window(64, 48, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(window.renderer(), nullptr);
  EXPECT_FALSE(rendererGlApi(window.renderer()));
  Result<std::unique_ptr<SharedGlContext>> gl = SharedGlContext::create(window.renderer());
  ASSERT_FALSE(gl);
  EXPECT_THAT(gl.error().message, HasSubstr("does not draw with OpenGL"));
}

}  // namespace
}  // namespace orvanta
