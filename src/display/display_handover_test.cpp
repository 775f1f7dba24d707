#include "display/display_handover.h"

#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/offscreen_video.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::TempDir;

// A console whose switch only counts the calls and runs `onSwitch`; nothing under /dev is touched.
class FakeConsole {
 public:
  FakeConsole() {
    access_.paths.activeTerminalFile = dir_.file("active");
    access_.paths.fallbackDevices = {dir_.file("tty0")};
    access_.setGraphics = [this](const std::string&) -> Status {
      ++switches_;
      if (onSwitch_) onSwitch_();
      return {};
    };
  }
  [[nodiscard]] const ConsoleAccess& access() const { return access_; }
  [[nodiscard]] int switches() const { return switches_; }
  void onSwitch(std::function<void()> step) { onSwitch_ = std::move(step); }

 private:
  TempDir dir_;
  ConsoleAccess access_;
  int switches_ = 0;
  std::function<void()> onSwitch_;
};

// Video through SDL's offscreen driver, which offers an accelerated (EGL) renderer.
class DisplayHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::useOffscreenVideo();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode_), 0) << SDL_GetError();
  }
  void TearDown() override {
    ::unsetenv("SDL_VIDEO_EGL_DRIVER");
    SDL_Quit();
  }

  static TexturePtr makeTexture(SDL_Renderer* renderer) {
    return TexturePtr(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 4, 4));
  }

  SDL_DisplayMode mode_{};
  FakeConsole console_;
};

TEST_F(DisplayHandoverTest, CreatesTheFullScreenDisplayAndReleasesItTexturesFirst) {
  auto created = createWindowAndRenderer(mode_.w, mode_.h, console_.access());
  ASSERT_TRUE(created) << created.error().message;
  // The release below unloads the GL driver, which keeps allocations of its own.
  testing::keepGlDriversLoaded();
  DisplayHandles handles = *created;
  ASSERT_NE(handles.window, nullptr);
  ASSERT_NE(handles.renderer, nullptr);
  EXPECT_EQ(console_.switches(), 1);  // graphics mode before the first black frame

  EXPECT_STREQ(SDL_GetWindowTitle(handles.window), "Slideshow");
  EXPECT_EQ(SDL_GetWindowFlags(handles.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN);
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(handles.renderer, &info), 0) << SDL_GetError();
  EXPECT_NE(info.flags & SDL_RENDERER_ACCELERATED, 0u);
  EXPECT_EQ(info.flags & SDL_RENDERER_PRESENTVSYNC, 0u);

  std::vector<TexturePtr> textures;
  textures.push_back(makeTexture(handles.renderer));
  textures.push_back(nullptr);  // a video item
  textures.push_back(makeTexture(handles.renderer));
  std::vector<TexturePtr> qrTextures;
  qrTextures.push_back(nullptr);  // an item without QR code
  qrTextures.push_back(makeTexture(handles.renderer));
  ASSERT_NE(textures[0], nullptr) << SDL_GetError();
  SDL_ScaleMode scaleMode = SDL_ScaleModeNearest;
  ASSERT_EQ(SDL_GetTextureScaleMode(textures[0].get(), &scaleMode), 0);
  EXPECT_EQ(scaleMode, SDL_ScaleModeLinear);

  // When the console is switched, every texture is gone and the renderer still exists.
  const SDL_Window* window = handles.window;
  const uint32_t windowId = SDL_GetWindowID(handles.window);
  bool texturesGone = false;
  bool rendererAlive = false;
  console_.onSwitch([&] {
    texturesGone = !textures[0] && !textures[2] && !qrTextures[1];
    rendererAlive = SDL_GetRenderer(SDL_GetWindowFromID(windowId)) != nullptr;
  });

  // Destroying the renderer before the textures would make the lists' deleters touch freed
  // textures, which the sanitizer build reports.
  releaseSDLDisplay(handles, textures, qrTextures, console_.access());

  EXPECT_EQ(console_.switches(), 2);
  EXPECT_TRUE(texturesGone);
  EXPECT_TRUE(rendererAlive);
  EXPECT_EQ(SDL_GetWindowFromID(windowId), nullptr) << window;
  EXPECT_EQ(handles.window, nullptr);
  EXPECT_EQ(handles.renderer, nullptr);
  // The lists keep their lengths; emptying them is the caller's.
  EXPECT_EQ(textures.size(), 3u);
  EXPECT_EQ(qrTextures.size(), 2u);
}

TEST_F(DisplayHandoverTest, ReleasingNothingStillSwitchesTheConsole) {
  DisplayHandles none;
  std::vector<TexturePtr> textures;
  std::vector<TexturePtr> qrTextures;
  releaseSDLDisplay(none, textures, qrTextures, console_.access());
  EXPECT_EQ(console_.switches(), 1);

  holdDisplayBlack(nullptr, console_.access());
  EXPECT_EQ(console_.switches(), 2);
}

TEST_F(DisplayHandoverTest, RendererFailureLeavesNoWindowBehind) {
  // Window ids count up; a probe window tells which id the next window gets.
  SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 8, 8, 0);
  ASSERT_NE(probe, nullptr) << SDL_GetError();
  const uint32_t probeId = SDL_GetWindowID(probe);
  SDL_DestroyWindow(probe);

  // Without EGL the offscreen driver has no accelerated renderer.
  ::setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so", 1);
  auto created = createWindowAndRenderer(mode_.w, mode_.h, console_.access());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "Couldn't find matching render driver");
  EXPECT_EQ(console_.switches(), 0);

  EXPECT_EQ(SDL_GetWindowFromID(probeId + 1), nullptr);
  SDL_Window* next = SDL_CreateWindow("probe", 0, 0, 8, 8, 0);
  ASSERT_NE(next, nullptr) << SDL_GetError();
  EXPECT_EQ(SDL_GetWindowID(next), probeId + 2);  // the failed call made exactly one window
  SDL_DestroyWindow(next);
}

TEST(PresentBlackFrame, ClearsToOpaqueBlack) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_FillRect(surface.get(), nullptr, 0x80FF0000);  // half-transparent red
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface.get());
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(renderer, 255, 255, 255, 0);

  presentBlackFrame(renderer);

  uint32_t pixel = 0;
  SDL_Rect corner{7, 7, 1, 1};
  ASSERT_EQ(SDL_RenderReadPixels(renderer, &corner, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
  EXPECT_EQ(pixel, 0xFF000000u);
  SDL_DestroyRenderer(renderer);

  presentBlackFrame(nullptr);  // no renderer: nothing happens
}

}  // namespace
}  // namespace orvanta
