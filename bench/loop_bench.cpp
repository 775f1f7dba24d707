// Baseline figures for the start-up picture load and for one slideshow loop pass, both with SDL's
// software renderer drawing into a 1920 x 1080 surface. Figures only: nothing here asserts a time.
// The pictures come from the bench_jpegs target (or $ORVANTA_BENCH_JPEGS).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "display/display_handover.h"
#include "display/layout.h"
#include "display/slideshow_state.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist.h"
#include "playlist/slideshow_media.h"

namespace orvanta::bench {
namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int64_t kItemSeconds = 10;
constexpr double kMiB = 1024.0 * 1024.0;

std::string benchPictureDir() { return pictureDir(ORVANTA_BENCH_JPEG_DIR); }

// A playlist of the first `count` benchmark pictures, each shown kItemSeconds.
Playlist benchPlaylist(int count) {
  Playlist playlist;
  playlist.Type = "bench";
  playlist.Duration = kItemSeconds;
  for (int i = 0; i < count; ++i) {
    PlaylistItem item;
    item.ID = fmt::format("pic-{:02}", i + 1);
    item.FileName = pictureFileName(i);
    item.Type = "image";
    item.Order = i;
    item.Duration = kItemSeconds;
    playlist.Items.push_back(std::move(item));
  }
  return playlist;
}

MediaOptions benchMediaOptions() {
  static WorkerPool workers(defaultWorkerCount(), SDL_TLSCleanup);
  MediaOptions options;
  options.dir = benchPictureDir();
  options.qrCodes = QrCodes::Off;
  options.decode.screenWidth = kScreenWidth;
  options.decode.screenHeight = kScreenHeight;
  options.workers = &workers;
  return options;
}

// The resident set size now, from /proc/self/statm, in MiB.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long long totalPages = 0;
  long long residentPages = 0;
  statm >> totalPages >> residentPages;
  return static_cast<double>(residentPages) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
}

// The peak resident set size of the process (getrusage ru_maxrss), in MiB.
double peakResidentMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
}

// Sets the peak resident set size back to the current one ("5" into /proc/self/clear_refs), so
// every repetition reports its own peak; false when the kernel refuses it.
bool resetPeakResident() {
  std::ofstream clearRefs("/proc/self/clear_refs");
  clearRefs << "5";
  clearRefs.flush();
  return static_cast<bool>(clearRefs);
}

// Sends standard error to /dev/null while it lives, so the player's per-picture log lines stay
// out of the benchmark table; the writes themselves still happen.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  ~QuietStderr() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_;
};

// SDL's software renderer drawing into a 1920 x 1080 surface in the usual 32-bit window format,
// with the linear texture filtering the player selects.
class SoftwareScreen {
 public:
  SoftwareScreen() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888));
    if (target_) renderer_ = SDL_CreateSoftwareRenderer(target_.get());
  }
  SoftwareScreen(const SoftwareScreen&) = delete;
  SoftwareScreen& operator=(const SoftwareScreen&) = delete;
  ~SoftwareScreen() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_; }

 private:
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
};

// Whether all kPictureCount pictures are there; skips the benchmark with a hint when not.
bool picturesPresent(benchmark::State& state) {
  const std::string last = benchPictureDir() + "/" + pictureFileName(kPictureCount - 1);
  if (::access(last.c_str(), R_OK) == 0) return true;
  state.SkipWithError(("missing " + last + " - build the bench_jpegs target first").c_str());
  return false;
}

// The start-up load of all benchmark pictures: the time it takes, and the resident memory before
// it, at its peak, while the textures are held and after they are freed.
void BM_LoadPlaylistTextures(benchmark::State& state) {
  if (!picturesPresent(state)) return;
  SoftwareScreen screen;
  if (screen.renderer() == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const Playlist playlist = benchPlaylist(kPictureCount);
  const MediaOptions options = benchMediaOptions();
  size_t loaded = 0;
  double before = 0, peak = 0, held = 0, after = 0;
  bool peakReset = true;
  for (auto _ : state) {
    state.PauseTiming();
    peakReset = resetPeakResident() && peakReset;
    before = residentMiB();
    state.ResumeTiming();

    SlideshowMedia media;
    {
      QuietStderr quiet;
      media = loadPlaylistTextures(screen.renderer(), playlist, options, Orientation::Upright);
    }

    state.PauseTiming();
    peak = peakResidentMiB();
    held = residentMiB();
    loaded = media.itemCount();
    media = SlideshowMedia{};  // frees the textures before the renderer goes
    after = residentMiB();
    state.ResumeTiming();
  }
  if (loaded != static_cast<size_t>(kPictureCount)) {
    state.SkipWithError(fmt::format("loaded {} of {} pictures", loaded, kPictureCount).c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations() * kPictureCount);
  state.counters["rss_before_MiB"] = before;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["rss_loaded_MiB"] = held;
  state.counters["rss_after_free_MiB"] = after;
  if (!peakReset) state.SetLabel("peak RSS not reset: process-wide high-water mark");
}
BENCHMARK(BM_LoadPlaylistTextures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The two halves of one picture's load: decoding the JPEG ...
void BM_DecodeOnePicture(benchmark::State& state) {
  if (!picturesPresent(state)) return;
  const std::string path = benchPictureDir() + "/" + pictureFileName(0);
  for (auto _ : state) {
    SurfacePtr surface(IMG_Load(path.c_str()));
    if (!surface) {
      state.SkipWithError(IMG_GetError());
      return;
    }
    benchmark::DoNotOptimize(surface->pixels);
  }
}
BENCHMARK(BM_DecodeOnePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and turning the decoded picture into a software-renderer texture.
void BM_UploadOnePicture(benchmark::State& state) {
  if (!picturesPresent(state)) return;
  SoftwareScreen screen;
  const std::string path = benchPictureDir() + "/" + pictureFileName(0);
  SurfacePtr surface(IMG_Load(path.c_str()));
  if (!surface || screen.renderer() == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  for (auto _ : state) {
    TexturePtr texture(SDL_CreateTextureFromSurface(screen.renderer(), surface.get()));
    if (!texture) {
      state.SkipWithError(SDL_GetError());
      return;
    }
    benchmark::DoNotOptimize(texture.get());
  }
}
BENCHMARK(BM_UploadOnePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one loop pass draws.
enum class PassKind { Picture, CrossFade, TestMode, TurnedPicture };

// One RunPass() of a loop over two 4000 x 3000 pictures on a 1920 x 1080 screen, with the clock
// held at one moment of the first item so that every pass draws the same frame and the pacing
// delay is left out.
void BM_LoopPass(benchmark::State& state, PassKind kind) {
  if (!picturesPresent(state)) return;
  SoftwareScreen screen;
  if (screen.renderer() == nullptr) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const Playlist playlist = benchPlaylist(2);
  SlideshowMedia media;
  {
    QuietStderr quiet;
    media = loadPlaylistTextures(screen.renderer(), playlist, benchMediaOptions(), Orientation::Upright);
  }
  if (media.itemCount() != 2) {
    state.SkipWithError("the two loop pictures did not load");
    return;
  }

  LoopOptions options;
  options.screenWidth = kScreenWidth;
  options.screenHeight = kScreenHeight;
  options.fade = kind == PassKind::CrossFade ? LoopOptions::Fade::On : LoopOptions::Fade::Off;
  options.fadeDurationSeconds = 1;
  options.testMode = kind == PassKind::TestMode ? TestMode::On : TestMode::Off;
  const Orientation orientation = kind == PassKind::TurnedPicture ? Orientation::Clockwise90 : Orientation::Upright;
  // Half-way through the fade for the cross-fade pass; early in the item otherwise.
  const double elapsed = kind == PassKind::CrossFade ? static_cast<double>(kItemSeconds) - 0.5 : 1.0;

  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  auto now = start;
  LoopClock clock;
  clock.now = [&now] { return now; };
  clock.delay = [](uint32_t) {};
  clock.pollSdlEvents = [] { return false; };
  LoopRequests requests;
  SlideshowLoop loop(options, DisplayHandles{nullptr, screen.renderer()}, std::move(media), orientation, requests,
                     clock);
  now = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(elapsed));

  for (auto _ : state) {
    if (!loop.RunPass()) {
      state.SkipWithError("the loop ended");
      return;
    }
  }
  if (loop.currentIndex() != 0) state.SkipWithError("the loop left the first item");
}
BENCHMARK_CAPTURE(BM_LoopPass, picture, PassKind::Picture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopPass, cross_fade, PassKind::CrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopPass, test_mode, PassKind::TestMode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopPass, turned_picture, PassKind::TurnedPicture)->Unit(benchmark::kMillisecond);

// The window and renderer the player makes again after each video: createWindowAndRenderer at
// 1920 x 1080, timed alone, then releaseSDLDisplay, whose mean time is the counter release_ms.
// The video driver is $SDL_VIDEODRIVER, offscreen when unset (its screen is 1024 x 768 whatever
// the window asks for); the label names driver, renderer and the window size SDL gave. The
// console is never touched.
void BM_CreateWindowAndRenderer(benchmark::State& state) {
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  ConsoleAccess console;
  console.setGraphics = [](const std::string&) -> Status { return {}; };
  std::vector<TexturePtr> noTextures;
  std::vector<TexturePtr> noQrTextures;
  double releaseSeconds = 0;
  std::string label;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Result<DisplayHandles> created = createWindowAndRenderer(kScreenWidth, kScreenHeight, console);
    const auto made = std::chrono::steady_clock::now();
    if (!created) {
      state.SkipWithError(created.error().message.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(made - start).count());
    if (label.empty()) {
      int w = 0;
      int h = 0;
      SDL_GetWindowSize(created->window, &w, &h);
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(created->renderer, &info);
      label = fmt::format("{} {} {}x{}", SDL_GetCurrentVideoDriver(), info.name, w, h);
    }
    releaseSDLDisplay(*created, noTextures, noQrTextures, console);
    releaseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
  }
  state.SetLabel(label);
  state.counters["release_ms"] = benchmark::Counter(releaseSeconds * 1000.0, benchmark::Counter::kAvgIterations);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_CreateWindowAndRenderer)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace orvanta::bench

// Runs every benchmark five times by default so that medians come out; flags given on the
// command line come later and win.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
