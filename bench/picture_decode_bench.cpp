// Figures for decoding one 4000 x 3000 benchmark JPEG for a 1920 x 1080 screen, ending in
// 4-byte BGRA pixels: the player's decoder, the whole-picture IMG_Load it replaced, and libvips'
// thumbnail with shrink-on-load where libvips is installed. Also the JPEG decoder's DCT scale
// factors and inverse DCTs, and the downscaler alone. Figures only: nothing here asserts a time.
// The pictures come from the bench_jpegs target (or $ORVANTA_BENCH_JPEGS).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "display/sdl_handles.h"
#include "picture/area_downscale.h"
#include "picture/jpeg_decode.h"
#include "picture/picture_decode.h"

#ifdef ORVANTA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace orvanta::bench {
namespace {

constexpr DecodeTarget kScreen{1920, 1080, 0, 0, PixelOrder::Bgra};

// The benchmark picture for iteration `n`, cycling through all of them.
std::string picturePath(int64_t n) {
  return pictureDir(ORVANTA_BENCH_JPEG_DIR) + "/" + pictureFileName(static_cast<int>(n % kPictureCount));
}

void BM_DecodePicture(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) {
    auto picture = decodePicture(picturePath(n++), kScreen);
    if (!picture) state.SkipWithError(picture.error().message.c_str());
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Arguments: 0 = 1/1, 1/2, 1/4, 1/8 only; 1 = every M/8. Then 0 = accurate DCT, 1 = fast DCT.
void BM_DecodeJpeg(benchmark::State& state) {
  const JpegDecodeOptions options{state.range(0) == 0 ? JpegScaleFactors::PowersOfTwo : JpegScaleFactors::Eighths,
                                  state.range(1) == 0 ? JpegDct::Accurate : JpegDct::Fast};
  int64_t n = 0;
  for (auto _ : state) {
    FILE* stream = std::fopen(picturePath(n++).c_str(), "rb");
    auto picture = decodeJpeg(stream, kScreen, options);
    std::fclose(stream);
    if (!picture) state.SkipWithError(picture.error().message.c_str());
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_DecodeJpeg)
    ->ArgNames({"eighths", "fast_dct"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Today's path: the whole picture decoded, then converted to 32 bits.
void BM_ImgLoadWhole(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) {
    SurfacePtr surface(IMG_Load(picturePath(n++).c_str()));
    SurfacePtr converted(SDL_ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!converted) state.SkipWithError(SDL_GetError());
    benchmark::DoNotOptimize(converted->pixels);
  }
}
BENCHMARK(BM_ImgLoadWhole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The downscaler alone from the size a 1/2 DCT scale leaves: argument 1 with alpha.
void BM_AreaDownscale(benchmark::State& state) {
  const int width = kPictureWidth / 2;
  const int height = kPictureHeight / 2;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  XorShift random{12345};
  for (auto& byte : row) byte = static_cast<uint8_t>(random.next());
  const SourceAlpha alpha = state.range(0) == 0 ? SourceAlpha::Opaque : SourceAlpha::Present;
  for (auto _ : state) {
    AreaDownscaler scaler(width, height, 1440, 1080, alpha);
    for (int y = 0; y < height; ++y) scaler.pushRow(row.data());
    benchmark::DoNotOptimize(scaler.takePixels());
  }
}
BENCHMARK(BM_AreaDownscale)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

#ifdef ORVANTA_HAVE_VIPS
// libvips' thumbnail (shrink-on-load) to the same 1440 x 1080, then an alpha band and BGRA order,
// written out to memory. One worker thread, so the CPU time compares with one core's work.
void BM_VipsThumbnail(benchmark::State& state) {
  vips_concurrency_set(1);
  int64_t n = 0;
  for (auto _ : state) {
    VipsImage* thumbnail = nullptr;
    VipsImage* withAlpha = nullptr;
    VipsImage* bgra = nullptr;
    VipsImage* bands[4] = {};
    bool ok = vips_thumbnail(picturePath(n++).c_str(), &thumbnail, 1920, "height", 1080, nullptr) == 0 &&
              vips_bandjoin_const1(thumbnail, &withAlpha, 255.0, nullptr) == 0;
    for (int b = 0; ok && b < 4; ++b) ok = vips_extract_band(withAlpha, &bands[b], b < 3 ? 2 - b : 3, nullptr) == 0;
    ok = ok && vips_bandjoin(bands, &bgra, 4, nullptr) == 0;
    size_t size = 0;
    void* pixels = ok ? vips_image_write_to_memory(bgra, &size) : nullptr;
    if (pixels == nullptr) state.SkipWithError(vips_error_buffer());
    state.counters["width"] = ok ? vips_image_get_width(bgra) : 0;
    g_free(pixels);
    for (VipsImage* image : {thumbnail, withAlpha, bgra, bands[0], bands[1], bands[2], bands[3]}) {
      if (image != nullptr) g_object_unref(image);
    }
  }
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

}  // namespace
}  // namespace orvanta::bench

int main(int argc, char** argv) {
#ifdef ORVANTA_HAVE_VIPS
  if (VIPS_INIT(argv[0]) != 0) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
