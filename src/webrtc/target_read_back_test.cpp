#include "webrtc/target_read_back.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/offscreen_video.h"
#include "testing/scoped_env.h"

namespace orvanta {
namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 21;

// Each renderer SDL's offscreen video driver offers: OpenGL, OpenGL ES and software.
class TargetReadBackTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    testing::useOffscreenVideo();
    // Mesa's softpipe compiles nothing at run time. llvmpipe's JIT registers its unwind tables
    // under a lock that the exact unwinder of AddressSanitizer, which this binary's GStreamer
    // tests need, takes again from malloc: under it, the first draw never returns.
    env_.set("GALLIUM_DRIVER", "softpipe");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, GetParam().c_str());
    window_ = SDL_CreateWindow("read back", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    SDL_RendererInfo info{};
    ASSERT_EQ(SDL_GetRendererInfo(renderer_, &info), 0);
    ASSERT_EQ(std::string(info.name), GetParam());
    testing::keepGlDriversLoaded();
  }
  void TearDown() override {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    SDL_Quit();
  }

  // Red with a blue top row and a green pixel in the bottom-right corner: any flip or shift shows.
  void paint() const {
    SDL_SetRenderDrawColor(renderer_, 255, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
    SDL_RenderDrawLine(renderer_, 0, 0, kWidth - 1, 0);
    SDL_SetRenderDrawColor(renderer_, 0, 255, 0, 255);
    SDL_RenderDrawPoint(renderer_, kWidth - 1, kHeight - 1);
  }

  static std::vector<std::uint8_t> expectedPicture() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool top = y == 0;
        const bool corner = x == kWidth - 1 && y == kHeight - 1;
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(top || corner ? 0 : 255),
                                     static_cast<std::uint8_t>(corner ? 255 : 0),
                                     static_cast<std::uint8_t>(top ? 255 : 0), 255});
      }
    }
    return pixels;
  }

  testing::ScopedEnv env_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

TEST_P(TargetReadBackTest, ReadsTargetsAndTheScreenTopRowFirst) {
  SDL_Texture* target =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, kWidth, kHeight);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  paint();  // the screen
  ASSERT_EQ(SDL_SetRenderTarget(renderer_, target), 0) << SDL_GetError();
  paint();

  // A read of SDL's own of a narrower rectangle first: the row length it sets must not carry over.
  const SDL_Rect corner{0, 0, 5, 3};
  std::vector<std::uint8_t> small(static_cast<size_t>(corner.w) * corner.h * 4);
  ASSERT_EQ(SDL_RenderReadPixels(renderer_, &corner, SDL_PIXELFORMAT_RGBA32, small.data(), corner.w * 4), 0);

  std::vector<std::uint8_t> fromTarget(static_cast<size_t>(kWidth) * kHeight * 4);
  ASSERT_EQ(readRenderedPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, fromTarget.data(), kWidth * 4), 0)
      << SDL_GetError();
  EXPECT_EQ(fromTarget, expectedPicture());

  ASSERT_EQ(SDL_SetRenderTarget(renderer_, nullptr), 0);
  std::vector<std::uint8_t> fromScreen(fromTarget.size());
  ASSERT_EQ(readRenderedPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, fromScreen.data(), kWidth * 4), 0)
      << SDL_GetError();
  EXPECT_EQ(fromScreen, expectedPicture());
  SDL_DestroyTexture(target);
}

INSTANTIATE_TEST_SUITE_P(Renderers, TargetReadBackTest, ::testing::Values("opengl", "opengles2", "software"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvanta
