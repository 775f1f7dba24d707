#include "webrtc/target_read_back.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "webrtc/testing/offscreen_screen.h"

namespace orvanta {
namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 21;

// Each renderer SDL's offscreen video driver offers: OpenGL, OpenGL ES and software.
class TargetReadBackTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    screen_.open(GetParam());
    renderer_ = screen_.renderer;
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

  testing::OffscreenScreen screen_{{kWidth, kHeight}};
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
