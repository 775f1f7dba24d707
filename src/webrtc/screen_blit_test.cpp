/*
 * Checks the screen-to-texture copy on real SDL renderers, once for each driver name in the
 * suite's parameter list. The fixture opens an offscreen screen with that driver; a test paints
 * four coloured quarters, copies them into a half-size texture and reads the pixels back. The
 * quarters' order shows that the image is upright, and later drawing shows that SDL's own state
 * survived. The software driver takes the refusal path instead.
 */
#include "webrtc/screen_blit.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "webrtc/target_read_back.h"
#include "webrtc/testing/offscreen_screen.h"

namespace orvanta {
namespace {

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::Quarters;

constexpr PixelSize kScreen{64, 32};
// Half of the screen each way, so a 32×16 quarter of the screen lands on 16×8 pixels of the
// target.
constexpr PixelSize kScaled{32, 16};

class ScreenBlitTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { screen_.open(GetParam()); }

  testing::OffscreenScreen screen_{kScreen};
};

TEST_P(ScreenBlitTest, ScalesTheDrawnScreenUprightIntoATargetOrSaysItCannot) {
  SDL_Renderer* renderer = screen_.renderer;
  SDL_Texture* target =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, kScaled.width, kScaled.height);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  screen_.paint();
  // A clip left on the screen's last drawing must not clip the copy.
  const SDL_Rect clip{0, 0, 4, 4};
  SDL_RenderSetClipRect(renderer, &clip);
  // SDL may hold back a clip until something is drawn, so this point makes the scissor take effect
  // in GL before the copy.
  SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
  SDL_RenderDrawPoint(renderer, 1, 1);

  const Status copied = blitScreenInto(renderer, target);
  if (GetParam() == "software") {
    EXPECT_FALSE(copied);
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr) << "nothing changed";
    SDL_DestroyTexture(target);
    return;
  }
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_EQ(SDL_GetRenderTarget(renderer), target);
  std::vector<std::uint8_t> pixels(static_cast<size_t>(kScaled.width) * kScaled.height * 4);
  // Reads the texture, not the screen, because the copy leaves `target` as the render target.
  ASSERT_EQ(readRenderedPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), kScaled.width * 4), 0)
      << SDL_GetError();
  EXPECT_EQ(testing::quartersOf(pixels, kScaled), (Quarters{kRed, kGreen, kBlue, kWhite}));
  // Its last row too: a copy clipped to the screen's last scissor leaves it as it was.
  EXPECT_EQ(testing::pixelAt(pixels, kScaled.width, kScaled.width - 1, kScaled.height - 1), kWhite);

  // SDL draws on as before: into the target, and on the screen once it is the target again.
  SDL_RenderSetClipRect(renderer, nullptr);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  ASSERT_EQ(readRenderedPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), kScaled.width * 4), 0);
  EXPECT_EQ(testing::quartersOf(pixels, kScaled), (Quarters{{}, {}, {}, {}}));
  ASSERT_EQ(SDL_SetRenderTarget(renderer, nullptr), 0);
  // The clear above must have reached only the texture: the screen still shows its four quarters.
  std::vector<std::uint8_t> onScreen(static_cast<size_t>(kScreen.width) * kScreen.height * 4);
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, onScreen.data(), kScreen.width * 4), 0);
  EXPECT_EQ(testing::quartersOf(onScreen, kScreen), (Quarters{kRed, kGreen, kBlue, kWhite}));
  SDL_DestroyTexture(target);
}

TEST_P(ScreenBlitTest, RefusesWhileTheRendererDrawsIntoATexture) {
  SDL_Renderer* renderer = screen_.renderer;
  SDL_Texture* other =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, kScaled.width, kScaled.height);
  SDL_Texture* target =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, kScaled.width, kScaled.height);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(SDL_SetRenderTarget(renderer, other), 0);
  EXPECT_FALSE(blitScreenInto(renderer, target));
  // The refusal comes before any change of render target, so the caller's own target stays set.
  EXPECT_EQ(SDL_GetRenderTarget(renderer), other);
  SDL_SetRenderTarget(renderer, nullptr);
  SDL_DestroyTexture(target);
  SDL_DestroyTexture(other);
}

// Each name also becomes the test's suffix, which GoogleTest limits to letters, digits and
// underscores. Any name but "software" must offer a framebuffer blit, or the first test fails.
INSTANTIATE_TEST_SUITE_P(Renderers, ScreenBlitTest, ::testing::Values("opengl", "opengles2", "software"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvanta
