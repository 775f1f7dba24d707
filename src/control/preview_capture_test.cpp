/*
 * Exercises the preview path from a drawn frame to the decoded PNG, using SDL's software renderer
 * so that no display is needed. The first group of tests saves on the calling thread and checks
 * pixels, permission bits, link handling and what remains after a failure. The second group drives
 * PreviewCapture through TryFulfill and WaitIdle, with replaced writers that count or hold back
 * writes where timing matters. A test must wait for the capture, or destroy the object, before it
 * looks at the file, because the worker writes it in the background.
 */
#include "control/preview_capture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/png_codec.h"
#include "testing/scoped_file_size_limit.h"
#include "testing/scoped_umask.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::slurp;
using orvanta::testing::TempDir;

// These sizes keep colourAt's red and green within a byte: the largest values are 63 * 4 = 252 and
// 47 * 5 = 235. Larger frames would wrap around and repeat colours.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// Every pixel of the test frame has a colour of its own position.
Rgb colourAt(int x, int y) {
  // Red alone gives the column and green alone the row, so swapped axes or shifted rows show up.
  // Pixel (10, 20) becomes red 40, green 100 and blue (70 + 260) % 256 = 74.
  return {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x * 7 + y * 13) % 256)};
}

// SDL objects must go back through SDL's own functions, so the smart pointers below need deleters
// in place of `delete`.
struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

// SDL's software renderer drawing into an ARGB surface: no window and no video subsystem.
class SoftwareFrame {
 public:
  SoftwareFrame(int width = kWidth, int height = kHeight)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer_(SDL_CreateSoftwareRenderer(surface_.get())) {}

  [[nodiscard]] SDL_Renderer* renderer() const { return renderer_.get(); }

  // Draws `colourAt` into every pixel; pixel (1, 0) is left fully transparent in the target.
  void drawPattern() {
    // With blending off, pixel (1, 0) keeps its colour beside alpha 0. Alpha blending would leave
    // that point undrawn, and the test could not tell whether the writer drops alpha without
    // touching the colour.
    SDL_SetRenderDrawBlendMode(renderer(), SDL_BLENDMODE_NONE);
    for (int y = 0; y < surface_->h; ++y) {
      for (int x = 0; x < surface_->w; ++x) {
        Rgb c = colourAt(x, y);
        SDL_SetRenderDrawColor(renderer(), c.red, c.green, c.blue, x == 1 && y == 0 ? 0 : 255);
        SDL_RenderDrawPoint(renderer(), x, y);
      }
    }
  }

  void fill(uint8_t red, uint8_t green, uint8_t blue) {
    SDL_SetRenderDrawColor(renderer(), red, green, blue, 255);
    SDL_RenderClear(renderer());
  }

 private:
  // The order of these two members matters: the surface must exist before the renderer is made
  // from it, and the renderer is destroyed first, while its surface is still there.
  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
};

Result<RgbaImage> decodeFile(const std::string& path) {
  std::string bytes = slurp(path);
  // The decoder is given a view into `bytes`, which stays alive until the call returns.
  return decodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The names in a directory.
std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

using orvanta::testing::ScopedUmask;

TEST(SaveRendererPNG, FrameDecodesToTheSamePixels) {
  SoftwareFrame frame;
  ASSERT_NE(frame.renderer(), nullptr) << SDL_GetError();
  frame.drawPattern();
  TempDir dir;
  const std::string path = dir.file("preview.png");

  ASSERT_TRUE(saveRendererPNG(frame.renderer(), kWidth, kHeight, path));

  const std::string bytes = slurp(path);
  // A PNG starts with 8 signature bytes, 4 of chunk length, 4 of chunk type and 4 each for width
  // and height. Bit depth follows at offset 24 and colour type at 25.
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[25], 2) << "PNG colour type: truecolour without alpha";
  auto image = decodeFile(path);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width, kWidth);
  ASSERT_EQ(image->height, kHeight);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &image->pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      // The file holds no alpha, so the decoded image must be opaque everywhere, even at pixel (1,
      // 0), which was transparent in the target.
      if (Rgb{p[0], p[1], p[2]} != colourAt(x, y) || p[3] != 255) {
        // Reports at most five positions, so a wholly wrong picture does not flood the output; the
        // count after the loops still covers them all.
        if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SaveRendererPNG, NewFileHasModeSixSixSixLessTheUmask) {
  SoftwareFrame frame;
  frame.fill(0, 255, 0);
  TempDir dir;
  const std::string path = dir.file("preview.png");
  // The expected modes are 0666, 0644 and 0640. Each later round replaces the file of the round
  // before, so a mode carried over from the old file would fail the test.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{027}}) {
    {
      ScopedUmask scoped(mask);
      ASSERT_TRUE(saveRendererPNG(frame.renderer(), kWidth, kHeight, path));
    }
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
  }
}

TEST(SaveRendererPNG, ReplacesALinkAtThePathWithoutFollowingIt) {
  SoftwareFrame frame;
  frame.fill(255, 0, 0);
  TempDir dir;
  const std::string target = dir.write("target.txt", "keep me");
  const std::string path = dir.file("preview.png");
  std::filesystem::create_symlink(target, path);

  ASSERT_TRUE(saveRendererPNG(frame.renderer(), kWidth, kHeight, path));

  // symlink_status looks at the entry itself; following the link would report the regular target
  // file and hide a link left in place.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  EXPECT_EQ(slurp(target), "keep me");
  auto image = decodeFile(path);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ((std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 4)),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // A leftover temporary file would appear here as a third name.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"preview.png", "target.txt"}));
}

using orvanta::testing::ScopedFileSizeLimit;

// Covers a failure at each stage: the read-back rejects a size before any file is touched, the
// write hits a limit of 100 bytes, and the rename meets a directory. In every case the error must
// name its stage and the directory listing must stay the same.
TEST(SaveRendererPNG, FailuresLeaveThePreviousFileAndNoTemporary) {
  struct Case {
    const char* name;
    int width;
    int height;
    std::function<void(const std::string& path)> prepare;  // given the preview path
    std::string expectedStart;                              // of the error message
    std::string expectedEnd;
    rlim_t fileSizeLimit = RLIM_INFINITY;                   // for the capture
  };
  const Case cases[] = {
      {"zero width", 0, kHeight, nullptr, "invalid frame size 0x48", ""},
      {"zero height", kWidth, 0, nullptr, "invalid frame size 64x0", ""},
      {"write fails", kWidth, kHeight, nullptr, "write ", ": file too large", 100},
      {"rename fails", kWidth, kHeight,
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
         std::ofstream(path + "/inside") << "x";
       },
       "rename ", ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoftwareFrame frame;
    frame.drawPattern();
    TempDir dir;
    const std::string path = dir.write("preview.png", "previous picture");
    if (c.prepare) c.prepare(path);
    // Taken after `prepare`, so the later comparison shows only what the save itself added or
    // removed.
    const auto before = entries(dir.path());

    Status saved;
    {
      // The optional stays empty for cases without a limit, and the block ends a limit before the
      // checks below run.
      std::optional<ScopedFileSizeLimit> limit;
      if (c.fileSizeLimit != RLIM_INFINITY) limit.emplace(c.fileSizeLimit);
      saved = saveRendererPNG(frame.renderer(), c.width, c.height, path);
    }

    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with(c.expectedStart)) << saved.error().message;
    EXPECT_TRUE(saved.error().message.ends_with(c.expectedEnd)) << saved.error().message;
    EXPECT_EQ(entries(dir.path()), before);
    // Where `prepare` ran, the path is a directory, so its inner file is checked instead of the
    // previous picture.
    if (c.prepare) {
      EXPECT_EQ(slurp(path + "/inside"), "x");
    } else {
      EXPECT_EQ(slurp(path), "previous picture");
    }
  }
}

TEST(SaveRendererPNG, MissingDirectoryNamesTheFileThatCouldNotBeCreated) {
  SoftwareFrame frame;
  frame.fill(0, 0, 255);
  TempDir dir;
  const std::string path = dir.file("missing/preview.png");
  auto saved = saveRendererPNG(frame.renderer(), kWidth, kHeight, path);
  ASSERT_FALSE(saved);
  // The message names the temporary file beside the target, not the target. Only its start and end
  // are compared, which leaves the rest of the temporary name open.
  EXPECT_TRUE(saved.error().message.starts_with("open " + dir.file("missing/.preview.png."))) << saved.error().message;
  EXPECT_TRUE(saved.error().message.ends_with(": no such file or directory")) << saved.error().message;
}

// Counts the writes of a `PreviewCapture` and passes them on to the real writer.
struct CountingWriter {
  // Shared ownership lets the test read the same counter that the writer increments, although
  // PreviewCapture keeps its own copy of the function.
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  PreviewWriter writer() const {
    return [count = count](const PreviewFrame& frame, const std::string& path) {
      ++*count;
      return writePreviewPng(frame, path);
    };
  }
};

TEST(PreviewCapture, ARequestIsServedAtTheFirstFrameWithARenderer) {
  SoftwareFrame frame;
  frame.fill(255, 0, 0);
  TempDir dir;
  const std::string path = dir.file("preview.png");
  CountingWriter writes;
  PreviewCapture capture({.path = path}, writes.writer());

  EXPECT_FALSE(capture.TryFulfill(nullptr, kWidth, kHeight));  // no renderer: the request waits
  // Returns at once, since a refused request leaves no capture in flight.
  capture.WaitIdle();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  capture.WaitIdle();

  EXPECT_EQ(writes.count->load(), 1);
  auto image = decodeFile(path);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, kHeight);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_EQ((std::vector<uint8_t>(image->pixels.begin() + i, image->pixels.begin() + i + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}))
        << "pixel " << i / 4;
  }
}

TEST(PreviewCapture, ARequestDuringACaptureWaitsForItAndShowsTheLaterFrame) {
  SoftwareFrame frame;
  TempDir dir;
  const std::string path = dir.file("preview.png");
  std::promise<void> release;
  // std::function requires a copyable callable, which a lambda holding a plain std::future would
  // not be.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> writes{0};
  PreviewCapture capture({.path = path},
                         [&, released](const PreviewFrame& written, const std::string& target) {
                           // Runs on the worker and holds the first write, so busy_ stays set
                           // until the test releases it.
                           if (++writes == 1) released.wait();
                           return writePreviewPng(written, target);
                         });

  frame.fill(255, 0, 0);
  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  // The red pixels were already copied by TryFulfill, so painting over the surface does not alter
  // the capture in flight.
  frame.fill(0, 255, 0);
  EXPECT_FALSE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));  // the first is still being written
  // No check before this point may leave the test early: `capture` is destroyed before `release`,
  // and its destructor would join a worker that still waits.
  release.set_value();
  capture.WaitIdle();
  EXPECT_EQ(writes.load(), 1);

  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  capture.WaitIdle();
  EXPECT_EQ(writes.load(), 2);
  auto image = decodeFile(path);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ((std::vector<uint8_t>(image->pixels.begin(), image->pixels.begin() + 4)),
            (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST(PreviewCapture, FailuresAreLoggedOnceAndTheNextRequestTriesAgain) {
  SoftwareFrame frame;
  frame.fill(0, 0, 255);
  TempDir dir;
  const std::string path = dir.file("missing/preview.png");
  PreviewCapture capture({.path = path});

  // A failed read-back is logged by the render thread.
  ::testing::internal::CaptureStderr();
  // A width of 0 fails in the read-back, before a worker is started, yet the request counts as
  // served.
  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), 0, kHeight));
  capture.WaitIdle();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.ends_with(" Preview-Capture: invalid frame size 0x48\n")) << log;

  // A failed write is logged by the worker; the request is served either way.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  capture.WaitIdle();
  // The worker logs before it clears busy_, so after WaitIdle the captured text is complete.
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" Preview-Capture: open " + dir.file("missing/.preview.png.")), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // Once the directory is there, the next request succeeds.
  std::filesystem::create_directory(dir.file("missing"));
  // The worker that failed to write is still running and takes this frame too.
  EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  capture.WaitIdle();
  EXPECT_TRUE(decodeFile(path));
}

TEST(PreviewCapture, DestructionFinishesTheCaptureInFlight) {
  SoftwareFrame frame;
  frame.fill(0, 255, 0);
  TempDir dir;
  const std::string path = dir.file("preview.png");
  {
    PreviewCapture capture({.path = path});
    EXPECT_TRUE(capture.TryFulfill(frame.renderer(), kWidth, kHeight));
  }
  // Nothing waited for the write explicitly: the destructor joined the worker, which empties its
  // slot before it obeys the stop.
  EXPECT_TRUE(decodeFile(path));
}

}  // namespace
}  // namespace orvanta
