#include "playlist/picture_cache.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "playlist/testing/playlist_test_support.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::DebugLogCapture;
using orvanta::testing::SdlWorkers;
using orvanta::testing::item;
using orvanta::testing::SurfaceRenderer;
using orvanta::testing::TempDir;
using orvanta::testing::writePicture;

using ::testing::HasSubstr;

// Passes allowed before a test gives up waiting for the workers; far more than any run needs.
constexpr int kMaxPasses = 5000;

// A playlist showing `files` in turn; "" stands for a video.
Playlist playlistOf(const std::vector<std::string>& files) {
  Playlist playlist;
  playlist.Duration = 5;
  for (const std::string& file : files) {
    playlist.Items.push_back(file.empty() ? item("", "clip.mp4", "video", 0, "") : item("", file, "", 0, ""));
  }
  return playlist;
}

// Calls `tend` with short pauses until two passes in a row find every picture within the budgets
// ready; false when that does not happen within kMaxPasses.
bool tendUntilSettled(PictureCache& cache, SlideshowMedia& media, int current, SDL_Renderer* renderer,
                      Orientation orientation = Orientation::Upright) {
  bool wasReady = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    cache.tend(media, current, renderer, orientation);
    if (cache.allReady() && wasReady) return true;
    wasReady = cache.allReady();
    if (!wasReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// For each entry, its place among the pictures in the order they come up from `current`
// (0 for the current one); -1 for videos and broken pictures.
std::vector<int> upcomingRanks(const SlideshowMedia& media, int current) {
  const size_t count = media.entries.size();
  std::vector<int> ranks(count, -1);
  int rank = 0;
  for (size_t k = 0; k < count; ++k) {
    size_t i = (static_cast<size_t>(current) + k) % count;
    if (!media.entries[i].isVideo() && !media.entries[i].broken) ranks[i] = rank++;
  }
  return ranks;
}

// Textures held by the table, whole or being filled; one that entries share counts once.
size_t texturesHeld(const SlideshowMedia& media) {
  std::set<const SDL_Texture*> held;
  for (const MediaEntry& entry : media.entries) {
    if (entry.texture) held.insert(entry.texture.get());
    if (entry.partialTexture) held.insert(entry.partialTexture.get());
  }
  return held.size();
}

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(renderer_.get(), nullptr) << SDL_GetError();
    options_.dir = media_.path();
    options_.qrDir = qr_.path();
    options_.workers = &workers_;
  }

  SurfaceRenderer renderer_;
  TempDir media_;
  TempDir qr_;
  DebugLogCapture debug_;
  MediaOptions options_;
  // Declared last, so it ends first: no worker writes a debug line after the capture has ended.
  SdlWorkers workers_{2};
};

TEST_F(PictureCacheTest, HoldsTexturesAndPixelsForThePicturesComingUp) {
  constexpr size_t kPicture = 16 * 16 * 4;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back("p" + std::to_string(i) + ".bmp");
    writePicture(media_, files.back(), 16, 16);
  }
  files.insert(files.begin() + 4, "");  // a video: it takes no share of the budgets

  struct Case {
    size_t texturePictures;
    size_t pixelPictures;
  } cases[] = {{3, 5}, {5, 3}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.texturePictures << " textures, " << c.pixelPictures << " pixels");
    options_.budgets = {.pixelBytes = c.pixelPictures * kPicture, .textureBytes = c.texturePictures * kPicture};
    PictureCache cache(options_);
    SlideshowMedia media = buildPlaylistMetadata(playlistOf(files), options_);
    ASSERT_EQ(media.itemCount(), 11u);
    // Forward through the table, onto the video and round past its end.
    for (int current : {0, 1, 3, 4, 8, 10, 2}) {
      SCOPED_TRACE(::testing::Message() << "current " << current);
      ASSERT_TRUE(tendUntilSettled(cache, media, current, renderer_.get()));
      std::vector<int> ranks = upcomingRanks(media, current);
      const int textures = static_cast<int>(std::max<size_t>(2, c.texturePictures));
      const int pixels = static_cast<int>(c.pixelPictures);
      for (size_t i = 0; i < media.entries.size(); ++i) {
        const MediaEntry& entry = media.entries[i];
        SCOPED_TRACE(::testing::Message() << "entry " << i);
        EXPECT_EQ(entry.texture != nullptr, ranks[i] >= 0 && ranks[i] < textures);
        EXPECT_EQ(entry.pixels != nullptr, ranks[i] >= 0 && ranks[i] < pixels);
        EXPECT_EQ(entry.partialTexture, nullptr);
        EXPECT_FALSE(entry.decoding);
        EXPECT_FALSE(entry.broken);
      }
    }
  }
}

TEST_F(PictureCacheTest, WalksALongTableWithinTinyBudgets) {
  constexpr size_t kPicture = 8 * 8 * 4;
  constexpr size_t kTexturePictures = 1;
  // Ten files, each shown by twenty entries: they share a texture, which counts once.
  for (int i = 0; i < 10; ++i) writePicture(media_, std::to_string(i) + ".bmp", 8, 8);
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) files.push_back(std::to_string(i * 7 % 10) + ".bmp");
  options_.budgets = {.pixelBytes = 2 * kPicture, .textureBytes = kTexturePictures * kPicture};
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlistOf(files), options_);

  size_t mostHeld = 0;
  for (int current = 0; current < 200; ++current) {
    const MediaEntry& entry = media.entries[static_cast<size_t>(current)];
    int pass = 0;
    for (;;) {
      cache.tend(media, current, renderer_.get(), Orientation::Upright);
      mostHeld = std::max(mostHeld, texturesHeld(media));
      if (entry.texture != nullptr || ++pass == kMaxPasses) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(entry.texture, nullptr) << "entry " << current;
  }
  EXPECT_LE(mostHeld, kTexturePictures + 2);
  EXPECT_EQ(std::count_if(media.entries.begin(), media.entries.end(), [](const MediaEntry& e) { return e.broken; }),
            0);
}

TEST_F(PictureCacheTest, EntriesOfOneFileShareOneDecodeAndOneTexture) {
  constexpr size_t kPicture = 8 * 8 * 4;
  writePicture(media_, "same.bmp", 8, 8);
  writePicture(media_, "other.bmp", 8, 8);
  std::vector<std::string> files(30, "same.bmp");
  files[10] = "other.bmp";
  // Room for one picture of each kind: two entries of the same file fit it together.
  options_.budgets = {.pixelBytes = kPicture, .textureBytes = kPicture};
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlistOf(files), options_);
  for (int current : {0, 5, 11, 29}) {
    ASSERT_TRUE(tendUntilSettled(cache, media, current, renderer_.get())) << current;
    const MediaEntry& shown = media.entries[static_cast<size_t>(current)];
    ASSERT_NE(shown.texture, nullptr) << current;
    for (const MediaEntry& entry : media.entries) {
      if (entry.fileName == "same.bmp" && entry.texture) {
        EXPECT_EQ(entry.texture, media.entries[0].texture);
      }
    }
  }
  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("same.bmp")), 1u);
  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("other.bmp")), 1u);
}

TEST_F(PictureCacheTest, PicturesComeBackAfterAVideoFromTheirPixels) {
  // Larger than one upload step, so that only the current picture can be whole after one pass.
  static_assert(1024 * 768 * 4 > PictureCache::kUploadStepBytes);
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) writePicture(media_, name, 1024, 768);
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlistOf({"a.bmp", "b.bmp", "", "c.bmp"}), options_);
  ASSERT_TRUE(tendUntilSettled(cache, media, 0, renderer_.get()));
  ASSERT_EQ(debug_.count("Bild dekodiert"), 3u);

  // The video takes the display: the textures go, and the passes meanwhile have no renderer.
  media.destroyTextures();
  for (int pass = 0; pass < 3; ++pass) cache.tend(media, 2, nullptr, Orientation::Upright);
  EXPECT_EQ(texturesHeld(media), 0u);

  cache.tend(media, 3, renderer_.get(), Orientation::Upright);
  const MediaEntry& current = media.entries[3];
  ASSERT_NE(current.texture, nullptr);
  int width = 0;
  int height = 0;
  ASSERT_EQ(SDL_QueryTexture(current.texture.get(), nullptr, nullptr, &width, &height), 0);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 768);
  for (const MediaEntry& entry : media.entries) EXPECT_FALSE(entry.decoding);
  EXPECT_EQ(debug_.count("Bild dekodiert"), 3u);

  ASSERT_TRUE(tendUntilSettled(cache, media, 3, renderer_.get()));
  EXPECT_EQ(debug_.count("Bild dekodiert"), 3u);
}

TEST_F(PictureCacheTest, PictureThatNoLongerDecodesIsMarkedBrokenAndSkipped) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) writePicture(media_, name, 8, 8);
  options_.budgets = {.pixelBytes = 0, .textureBytes = 0};
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = decodePlaylistMedia(playlistOf({"a.bmp", "b.bmp", "c.bmp"}), options_, 1u << 20);
  PictureCache cache(options_);
  cache.tend(media, 0, renderer_.get(), Orientation::Upright);
  // c is not coming up yet: its pixels go.
  EXPECT_EQ(media.entries[2].pixels, nullptr);
  std::filesystem::remove(media_.file("c.bmp"));

  for (int pass = 0; pass < kMaxPasses && !media.entries[2].broken; ++pass) {
    cache.tend(media, 1, renderer_.get(), Orientation::Upright);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(media.entries[2].broken);
  // After b comes a again: c is left out of the budgets.
  ASSERT_TRUE(tendUntilSettled(cache, media, 1, renderer_.get()));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(media.entries[0].texture, nullptr);
  EXPECT_NE(media.entries[1].texture, nullptr);
  EXPECT_EQ(media.entries[2].texture, nullptr);
  EXPECT_EQ(media.entries[2].pixels, nullptr);
  const std::string line = "⚠️ Bild konnte nicht geladen werden: " + media_.file("c.bmp") + "\n";
  EXPECT_THAT(log, HasSubstr(line));
  EXPECT_EQ(log.find(line), log.rfind(line)) << "logged more than once";
}

TEST_F(PictureCacheTest, DecodesForAReplacedTableAreIgnored) {
  writePicture(media_, "wide.bmp", 20, 10);
  writePicture(media_, "tall.bmp", 10, 20);
  // One worker: once a task queued after the decodes has run, they have all come back.
  SdlWorkers one(1);
  options_.workers = &one;
  PictureCache cache(options_);
  SlideshowMedia old = buildPlaylistMetadata(playlistOf({"wide.bmp", "wide.bmp"}), options_);
  cache.tend(old, 0, renderer_.get(), Orientation::Upright);
  ASSERT_TRUE(old.entries[0].decoding);
  std::promise<void> drained;
  one.submit([&drained] { drained.set_value(); });
  drained.get_future().wait();

  SlideshowMedia media = buildPlaylistMetadata(playlistOf({"tall.bmp", "tall.bmp"}), options_);
  ASSERT_NE(media.generation, old.generation);
  ASSERT_TRUE(tendUntilSettled(cache, media, 0, renderer_.get()));
  for (const MediaEntry& entry : media.entries) {
    ASSERT_NE(entry.pixels, nullptr);
    EXPECT_EQ(entry.pixels->width, 10);
    EXPECT_EQ(entry.pixels->height, 20);
    int width = 0;
    int height = 0;
    ASSERT_EQ(SDL_QueryTexture(entry.texture.get(), nullptr, nullptr, &width, &height), 0);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 20);
  }
}

TEST_F(PictureCacheTest, QrTextureIsMadeAgainForAnotherOrientation) {
  writePicture(media_, "p.bmp", 8, 8);
  Playlist playlist;
  playlist.Items = {item("p", "p.bmp", "", 1, "https://example.org/p")};
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlist, options_);
  ASSERT_TRUE(tendUntilSettled(cache, media, 0, renderer_.get()));
  MediaEntry& entry = media.entries[0];
  ASSERT_NE(entry.qrTexture, nullptr);
  EXPECT_EQ(entry.qrOrientation, Orientation::Upright);
  const SDL_Texture* picture = entry.texture.get();
  const SDL_Texture* upright = entry.qrTexture.get();

  cache.tend(media, 0, renderer_.get(), Orientation::Clockwise90);
  ASSERT_NE(entry.qrTexture, nullptr);
  EXPECT_EQ(entry.qrOrientation, Orientation::Clockwise90);
  EXPECT_NE(entry.qrTexture.get(), upright);
  EXPECT_EQ(entry.texture.get(), picture);  // the picture itself stays

  cache.tend(media, 0, renderer_.get(), Orientation::Clockwise90);
  EXPECT_EQ(debug_.count("QR-Overlay für Bild geladen: id=p"), 2u);
}

TEST_F(PictureCacheTest, LogsReadinessOncePerTable) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back("p" + std::to_string(i) + ".bmp");
    writePicture(media_, files.back(), 8, 8);
  }
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlistOf(files), options_);
  for (int current : {0, 1, 2}) ASSERT_TRUE(tendUntilSettled(cache, media, current, renderer_.get()));
  EXPECT_EQ(debug_.count("Alle Bilder bereit: 6 Bilder"), 1u);

  SlideshowMedia next = buildPlaylistMetadata(playlistOf(files), options_);
  media.destroyTextures();
  ASSERT_TRUE(tendUntilSettled(cache, next, 0, renderer_.get()));
  EXPECT_EQ(debug_.count("Alle Bilder bereit: 6 Bilder"), 2u);
}

// Disabled: when the budgets hold fewer pictures than the table, every step of the current
// picture makes the pass not ready for a moment, and tend writes the line again on each step.
TEST_F(PictureCacheTest, LogsReadinessOncePerTableWithinTightBudgets) {
  constexpr size_t kPicture = 8 * 8 * 4;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back("p" + std::to_string(i) + ".bmp");
    writePicture(media_, files.back(), 8, 8);
  }
  options_.budgets = {.pixelBytes = 3 * kPicture, .textureBytes = 2 * kPicture};
  PictureCache cache(options_);
  SlideshowMedia media = buildPlaylistMetadata(playlistOf(files), options_);
  for (int current : {0, 1, 2}) ASSERT_TRUE(tendUntilSettled(cache, media, current, renderer_.get()));
  EXPECT_EQ(debug_.count("Alle Bilder bereit: 6 Bilder"), 1u);
}

}  // namespace
}  // namespace orvanta
