// Figures for the live view's capture of a changed frame on a GL renderer (llvmpipe here, the
// GPU on a board): a cross-fade of two 1920 x 1080 pictures drawn on the screen, then scaled to
// the stream's 1280 x 720, read back and presented. Argument 0 draws the frame a second time
// into the capture target (how every changed frame was captured before the blit), 1 copies it
// from the screen with one scaled framebuffer blit, 2 takes no capture at all (the frame as the
// loop draws it without a viewer). Wall time per frame, and the whole process's CPU time, GL's
// threads included. The video driver is $SDL_VIDEODRIVER, `offscreen` when unset; the label
// names driver and renderer. Figures only: nothing here asserts a time.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "webrtc/frame_capture.h"

namespace orvanta::bench {
namespace {

constexpr PixelSize kScreen{1920, 1080};

enum class Capture { kDrawAgain = 0, kBlit = 1, kNone = 2 };

// A picture of the screen's size with grain, so that nothing is uniform.
SDL_Texture* grainyPicture(SDL_Renderer* renderer, uint32_t seed) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kScreen.width, kScreen.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return nullptr;
  XorShift random{seed};
  for (int y = 0; y < surface->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < surface->w; ++x) row[x] = 0xFF000000u | (random.next() & 0x00FFFFFFu);
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_FreeSurface(surface);
  if (texture != nullptr) SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  return texture;
}

// A hidden window of the screen's size with SDL's GL renderer, and the two pictures of a fade.
class FadeScreen {
 public:
  FadeScreen() {
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    window_ = SDL_CreateWindow("capture", 0, 0, kScreen.width, kScreen.height, SDL_WINDOW_HIDDEN);
    if (window_ != nullptr) renderer = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer == nullptr) return;
    current_ = grainyPicture(renderer, 0x9E3779B9u);
    next_ = grainyPicture(renderer, 0x85EBCA6Bu);
    SDL_SetTextureBlendMode(next_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(next_, 128);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    label = std::string(SDL_GetCurrentVideoDriver()) + ", " + info.name;
  }
  ~FadeScreen() {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  FadeScreen(const FadeScreen&) = delete;
  FadeScreen& operator=(const FadeScreen&) = delete;

  [[nodiscard]] bool ok() const { return current_ != nullptr && next_ != nullptr; }

  // Half-way through the fade, as the loop draws it.
  void draw() const {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, current_, nullptr, nullptr);
    SDL_RenderCopy(renderer, next_, nullptr, nullptr);
  }

  SDL_Renderer* renderer = nullptr;
  std::string label;

 private:
  SDL_Window* window_ = nullptr;
  SDL_Texture* current_ = nullptr;
  SDL_Texture* next_ = nullptr;
};

void BM_FadeFrame(benchmark::State& state) {
  const auto capture = static_cast<Capture>(state.range(0));
  FadeScreen screen;
  if (!screen.ok()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  FrameCapture frames;
  const ScreenFrame frame{screen.renderer, kScreen, Orientation::Upright, [&screen] { screen.draw(); },
                          capture == Capture::kBlit ? ScreenContents::kThisFrame : ScreenContents::kOther};
  const PixelSize size = FrameCapture::encodedSize(frame);
  std::vector<std::uint8_t> out(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
  constexpr SDL_Rect kOnePixel{0, 0, 1, 1};
  std::uint8_t pixel[4] = {};
  for (auto _ : state) {
    screen.draw();
    if (capture != Capture::kNone && !frames.capture(frame, size, out)) {
      state.SkipWithError("the capture failed");
      break;
    }
    // GL draws when it must: one pixel read makes every case wait for the whole frame.
    SDL_RenderReadPixels(screen.renderer, &kOnePixel, SDL_PIXELFORMAT_RGBA32, pixel, 4);
    SDL_RenderPresent(screen.renderer);
  }
  static const char* const kNames[] = {"draw again", "blit", "no capture"};
  state.SetLabel(std::string(kNames[state.range(0)]) + " (" + screen.label + ")");
}
BENCHMARK(BM_FadeFrame)->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench

BENCHMARK_MAIN();
