#include "playlist/playlist_reload.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using orvanta::testing::TempDir;

class ReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32));
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr);
    SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGBA32));
    SDL_SaveBMP(picture.get(), dir_.file("p.bmp").c_str());
    options_.dir = dir_.path();
    options_.qrDir = qr_.path();
  }
  void TearDown() override { SDL_DestroyRenderer(renderer_); }

  // Runs `reload` on a playlist document and returns its result with the log it wrote.
  template <typename Reload>
  std::pair<Result<ReloadedMedia>, std::string> run(const std::string& document, Reload reload) {
    std::string path = dir_.write("playlist.json", document);
    ::testing::internal::CaptureStderr();
    Result<ReloadedMedia> result = reload(path);
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
  }
  Result<ReloadedMedia> withRenderer(const std::string& path) { return reloadSlideshowMedia(renderer_, path, options_); }
  Result<ReloadedMedia> withoutRenderer(const std::string& path) { return reloadSlideshowMetadata(path, options_); }

  TempDir dir_;
  TempDir qr_;
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
  MediaOptions options_;
};

TEST_F(ReloadTest, FailuresCarryTheCause) {
  struct Case {
    std::string document;
    bool renderer;
    std::string error;  // start of the error text
  } cases[] = {
      {R"({"items": []})", true, "file does not exist"},
      {R"({"items": []})", false, "file does not exist"},
      {R"({"items": [{"fileName": "gone.png"}]})", true, "file does not exist"},
      {R"({"items": [{"fileName": "p.bmp"},)", true, "invalid JSON"},
      {R"({"items": [{"order": "1"}]})", false, "cannot read \"order\""},
  };
  for (const auto& c : cases) {
    auto [result, log] = run(c.document, [&](const std::string& p) {
      return c.renderer ? withRenderer(p) : withoutRenderer(p);
    });
    ASSERT_FALSE(result) << c.document;
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("📋"))) << c.document;
  }
  auto missing = reloadSlideshowMetadata(dir_.file("none.json"), options_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + dir_.file("none.json") + ": no such file or directory");
}

TEST_F(ReloadTest, SuccessWritesQrFilesFirstAndLogsTheCount) {
  const std::string document = R"({"duration": 4, "items": [{"fileName": "gone.png"},
      {"id": "q", "fileName": "p.bmp", "qrCode": "new"}, {"fileName": "v.mp4", "type": "video"}]})";
  auto [loaded, log] = run(document, [&](const std::string& p) { return withRenderer(p); });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->media.itemCount(), 2u);
  EXPECT_EQ(loaded->playlist.Items.size(), 3u);
  EXPECT_THAT(log, HasSubstr("📋 Playlist neu geladen: 2 Items\n"));
  EXPECT_THAT(log, HasSubstr("✅ QR gespeichert: " + qr_.file("qr-q.png")));
  EXPECT_LT(log.find("QR gespeichert"), log.find("Bild geladen"));
  EXPECT_NE(loaded->media.qrTextures[0], nullptr);
  loaded->media.textures.clear();
  loaded->media.qrTextures.clear();

  auto [meta, metaLog] = run(document, [&](const std::string& p) { return withoutRenderer(p); });
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->media.itemCount(), 3u);
  EXPECT_THAT(metaLog, HasSubstr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 3 Items\n"));
  EXPECT_THAT(metaLog, ::testing::Not(HasSubstr("QR gespeichert")));  // the file exists already
}

TEST(RequestPlaylistReload, SetsTheFlagAndLogs) {
  std::atomic<int32_t> flag{0};
  ::testing::internal::CaptureStderr();
  requestPlaylistReload(flag);
  requestPlaylistReload(flag);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(flag.load(), 1);
  EXPECT_THAT(log, HasSubstr("Command-Socket: reload_playlist angefordert – Wechsel an Item-Grenze\n"));
}

}  // namespace
}  // namespace orvanta
