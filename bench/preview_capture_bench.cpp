// Figures for the preview capture with SDL's software renderer drawing into a 1920 x 1080
// surface: the render-thread time of a frame without a capture, with the read-back alone (the
// encoding and writing done by the worker) and with read-back, encoding and writing inline; the
// time from a request to the preview file being in place; and frames drawn while the worker
// encodes. Figures only: nothing here asserts a time. Argument 0 draws a photo-like picture,
// 1 a single test colour.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_pictures.h"
#include "control/preview_capture.h"

namespace orvanta::bench {
namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

enum class Content { Photo = 0, TestColour = 1 };

// Paints a photo-like picture into an ARGB8888 surface: smooth colour fields, blocks with hard
// edges and a grain of a few levels, which is roughly what a PNG encoder meets in a photograph.
void paintPhoto(SDL_Surface* surface) {
  XorShift random{0x9E3779B9u};
  const int w = surface->w;
  const int h = surface->h;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < w; ++x) {
      const int block = ((x / 140) * 31 + (y / 140) * 17) % 64;
      const uint32_t grain = random.next();
      const int noise = static_cast<int>(grain & 15u) - 8;
      const int r = (x * 200) / w + block + noise;
      const int g = (y * 200) / h + (block >> 1) + noise;
      const int b = ((x + y) * 160) / (w + h) + 80 - block + static_cast<int>((grain >> 8) & 7u);
      row[x] = 0xFF000000u | (uint32_t{clampByte(r)} << 16) | (uint32_t{clampByte(g)} << 8) | clampByte(b);
    }
  }
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

// The screen: a software renderer on a 1920 x 1080 surface and the picture it shows.
class Screen {
 public:
  explicit Screen(Content content)
      : target_(SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer_(SDL_CreateSoftwareRenderer(target_.get())),
        content_(content) {
    if (content_ == Content::Photo) {
      std::unique_ptr<SDL_Surface, SurfaceDeleter> picture(
          SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888));
      paintPhoto(picture.get());
      texture_.reset(SDL_CreateTextureFromSurface(renderer_.get(), picture.get()));
    }
  }
  ~Screen() {
    texture_.reset();
    renderer_.reset();
  }

  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_.get(); }

  // Draws one frame as the slideshow loop does: clear to black, then the picture or test colour.
  void draw() const {
    SDL_SetRenderDrawColor(renderer(), 0, 0, 0, 255);
    SDL_RenderClear(renderer());
    if (content_ == Content::Photo) {
      SDL_RenderCopy(renderer(), texture_.get(), nullptr, nullptr);
    } else {
      SDL_SetRenderDrawColor(renderer(), 255, 0, 0, 255);
      SDL_RenderFillRect(renderer(), nullptr);
    }
  }

  void present() const { SDL_RenderPresent(renderer()); }

 private:
  std::unique_ptr<SDL_Surface, SurfaceDeleter> target_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  Content content_;
};

std::string previewPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/orvanta-bench-preview-frame.png";
}

void setLabel(benchmark::State& state) {
  state.SetLabel(state.range(0) == static_cast<int>(Content::Photo) ? "photo" : "test colour");
}

// A frame without a request: draw and present (the loop calls the capture only for a request).
void BM_FrameWithoutCapture(benchmark::State& state) {
  Screen screen(static_cast<Content>(state.range(0)));
  for (auto _ : state) {
    screen.draw();
    screen.present();
  }
  setLabel(state);
}

// A frame that serves a request as `PreviewCapture` does: the render thread reads back and
// hands the pixels over; the worker's encoding and writing are waited for outside the timing.
void BM_FrameWithCaptureReadBackOnly(benchmark::State& state) {
  Screen screen(static_cast<Content>(state.range(0)));
  PreviewCapture capture({.path = previewPath()});
  for (auto _ : state) {
    screen.draw();
    (void)capture.TryFulfill(screen.renderer(), kScreenWidth, kScreenHeight);
    screen.present();
    state.PauseTiming();
    capture.WaitIdle();
    state.ResumeTiming();
  }
  setLabel(state);
}

// A frame that serves a request all on the render thread: read-back, encoding and writing.
void BM_FrameWithCaptureInline(benchmark::State& state) {
  Screen screen(static_cast<Content>(state.range(0)));
  const std::string path = previewPath();
  for (auto _ : state) {
    screen.draw();
    if (!saveRendererPNG(screen.renderer(), kScreenWidth, kScreenHeight, path)) state.SkipWithError("capture failed");
    screen.present();
  }
  setLabel(state);
}

// From a request raised just before a frame to the preview file being in place, with the worker.
// With the inline capture the file is in place when its frame ends (BM_FrameWithCaptureInline).
void BM_RequestToFileInPlace(benchmark::State& state) {
  Screen screen(static_cast<Content>(state.range(0)));
  PreviewCapture capture({.path = previewPath()});
  for (auto _ : state) {
    screen.draw();
    (void)capture.TryFulfill(screen.renderer(), kScreenWidth, kScreenHeight);
    screen.present();
    capture.WaitIdle();
  }
  setLabel(state);
}

// Frames while requests keep coming: the worker encodes and writes one capture after the other
// while the render thread draws; a request waits for the capture in flight, so only a few
// frames read back.
void BM_FrameWhileWorkerEncodes(benchmark::State& state) {
  Screen screen(static_cast<Content>(state.range(0)));
  PreviewCapture capture({.path = previewPath()});
  for (auto _ : state) {
    screen.draw();
    (void)capture.TryFulfill(screen.renderer(), kScreenWidth, kScreenHeight);
    screen.present();
  }
  capture.WaitIdle();  // after the timed loop
  setLabel(state);
}

void contents(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(static_cast<int>(Content::Photo))
      ->Arg(static_cast<int>(Content::TestColour))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

BENCHMARK(BM_FrameWithoutCapture)->Apply(contents);
BENCHMARK(BM_FrameWithCaptureReadBackOnly)->Apply(contents);
BENCHMARK(BM_FrameWithCaptureInline)->Apply(contents);
BENCHMARK(BM_RequestToFileInPlace)->Apply(contents);
BENCHMARK(BM_FrameWhileWorkerEncodes)->Apply(contents);

}  // namespace
}  // namespace orvanta::bench

BENCHMARK_MAIN();
