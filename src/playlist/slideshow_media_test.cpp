#include "playlist/slideshow_media.h"

#include <SDL2/SDL.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/debug_log.h"
#include "playlist/playlist_test_support.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::item;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using orvanta::testing::TempDir;

// Writes a BMP picture of the given size and returns its path.
std::string writePicture(const TempDir& dir, const std::string& name, int width, int height) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_FillRect(surface.get(), nullptr, SDL_MapRGBA(surface->format, 200, 10, 10, 255));
  std::string path = dir.file(name);
  EXPECT_EQ(SDL_SaveBMP(surface.get(), path.c_str()), 0);
  return path;
}

// A software renderer drawing into a surface: no window and no display needed.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_RGBA32));
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    options_.dir = media_.path();
    options_.qrDir = qr_.path();
    writePicture(media_, "c.bmp", 800, 600);
  }
  void TearDown() override {
    configureDebugLog(false);
    SDL_DestroyRenderer(renderer_);
  }
  // Destroys the textures of a record before the renderer goes.
  static void release(SlideshowMedia& media) {
    media.textures.clear();
    media.qrTextures.clear();
  }

  TempDir media_;
  TempDir qr_;
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
  MediaOptions options_;
};

Playlist mixedPlaylist() {
  Playlist playlist;
  playlist.Duration = 8;
  playlist.Items = {
      item("a", "missing.jpg", "image", 0, ""),
      item("b", "clips/b.mp4", " Video ", 0, "video-qr"),
      item("", "c.bmp", "", 3, "https://example.org/c"),
  };
  return playlist;
}

TEST_F(MediaTest, LeavesOutBrokenImagesAndKeepsPositions) {
  TempDir logDir;
  configureDebugLog(true, logDir.file("debug.log"));
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_, mixedPlaylist(), options_);
  std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(media.itemCount(), 2u);
  EXPECT_THAT(media.types, ElementsAre("video", "image"));
  EXPECT_THAT(media.ids, ElementsAre("b", ""));
  EXPECT_THAT(media.fileNames, ElementsAre("clips/b.mp4", "c.bmp"));
  EXPECT_THAT(media.durations, ElementsAre(0, 3));
  EXPECT_THAT(media.qrCodes, ElementsAre("video-qr", "https://example.org/c"));
  EXPECT_THAT(media.positions, ElementsAre(1u, 2u));
  EXPECT_EQ(media.textures[0], nullptr);
  EXPECT_EQ(media.qrTextures[0], nullptr);
  EXPECT_NE(media.textures[1], nullptr);
  EXPECT_NE(media.qrTextures[1], nullptr);  // from the in-memory encoding: no file exists
  EXPECT_EQ(media.imageSizes[0].W, 1920);
  EXPECT_EQ(media.imageSizes[0].H, 1080);
  EXPECT_EQ(media.imageSizes[1].W, 800);
  EXPECT_EQ(media.imageSizes[1].H, 600);

  EXPECT_THAT(log, HasSubstr("⚠️ Bild konnte nicht geladen werden: " + media_.file("missing.jpg") + "\n"));
  EXPECT_THAT(log, HasSubstr("✅ Video in Playlist: " + media_.file("clips/b.mp4") + "\n"));
  EXPECT_THAT(log, HasSubstr("✅ Bild geladen: " + media_.file("c.bmp") + " (Duration: 3 s)\n"));
  // The QR file of the third item is looked up by its playlist position, not its table index.
  EXPECT_THAT(orvanta::testing::slurp(logDir.file("debug.log")),
              HasSubstr("QR-Overlay für Bild geladen: id=, path=" + qr_.file("qr-item-2.png") + "\n"));
  release(media);
}

TEST_F(MediaTest, MetadataKeepsEveryItem) {
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = buildPlaylistMetadata(mixedPlaylist(), options_);
  std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(media.itemCount(), 3u);
  EXPECT_THAT(media.types, ElementsAre("image", "video", "image"));
  EXPECT_THAT(media.durations, ElementsAre(8, 0, 3));
  EXPECT_THAT(media.positions, ElementsAre(0u, 1u, 2u));
  EXPECT_THAT(media.qrCodes, ElementsAre("", "video-qr", "https://example.org/c"));
  EXPECT_EQ(media.imageSizes[0].W, 1920);
  EXPECT_EQ(media.imageSizes[2].W, 800);
  for (const auto& t : media.textures) EXPECT_EQ(t, nullptr);
  for (const auto& t : media.qrTextures) EXPECT_EQ(t, nullptr);
  EXPECT_THAT(log, HasSubstr("⚠️ Bild-Metadaten: Datei nicht lesbar: " + media_.file("missing.jpg") + "\n"));
  EXPECT_THAT(log, HasSubstr("✅ Video in Playlist (Metadaten): " + media_.file("clips/b.mp4") + "\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("c.bmp")));
}

TEST_F(MediaTest, QrSwitchOffClearsEveryQrEntry) {
  options_.qrCodes = QrCodes::Off;
  for (bool withRenderer : {true, false}) {
    ::testing::internal::CaptureStderr();
    SlideshowMedia media = withRenderer ? loadPlaylistTextures(renderer_, mixedPlaylist(), options_)
                                        : buildPlaylistMetadata(mixedPlaylist(), options_);
    ::testing::internal::GetCapturedStderr();
    for (const auto& code : media.qrCodes) EXPECT_EQ(code, "");
    for (const auto& t : media.qrTextures) EXPECT_EQ(t, nullptr);
    release(media);
  }
}

TEST_F(MediaTest, UnreadableQrFileFallsBackToTheContent) {
  std::string qrFile = qr_.write("qr-c1.png", "not a png");
  Playlist playlist;
  playlist.Items = {item("c1", "c.bmp", "", 0, "fallback")};
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_, playlist, options_);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(media.itemCount(), 1u);
  EXPECT_NE(media.qrTextures[0], nullptr);
  EXPECT_THAT(log, HasSubstr("⚠️ QR-PNG konnte nicht dekodiert werden: " + qrFile));
  release(media);
}

TEST_F(MediaTest, OverrideAndEmptyResults) {
  options_.durationOverride = 5;
  Playlist playlist;
  playlist.Duration = 9;
  playlist.Items = {item("", "c.bmp", "", 2, ""), item("", "v.mp4", "video", 0, "")};
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_, playlist, options_);
  EXPECT_THAT(media.durations, ElementsAre(5, 0));
  release(media);

  Playlist broken;
  broken.Items = {item("", "nope.png", "", 0, ""), item("", "c.bmp/x", "", 0, "")};
  SlideshowMedia none = loadPlaylistTextures(renderer_, broken, options_);
  EXPECT_EQ(none.itemCount(), 0u);
  EXPECT_TRUE(none.textures.empty());

  Playlist videos;
  videos.Items = {item("", "1.mp4", "video", 0, ""), item("", "2.mp4", "VIDEO", 0, "")};
  SlideshowMedia onlyVideos = loadPlaylistTextures(renderer_, videos, options_);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(onlyVideos.itemCount(), 2u);
  EXPECT_TRUE(onlyVideos.isVideo(0) && onlyVideos.isVideo(1) && !onlyVideos.isVideo(2));
}

}  // namespace
}  // namespace orvanta
