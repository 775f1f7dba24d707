/*
 * Runs both kinds of playlist reload against real files in temporary directories and checks the
 * tables, the error texts and the log lines. The fixture supplies one small picture and the
 * options, and its helper pairs a reload's result with what it wrote to stderr, since several
 * rules show only in the log: QR files come before pictures, and the prepared reload leaves the
 * success line to its caller. Later tests cover the pixel budget, reuse of decoded pictures and
 * cancellation.
 */
#include "playlist/playlist_reload.h"

#include <stop_token>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "playlist/testing/playlist_test_support.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::HasSubstr;
using orvanta::testing::DebugLogCapture;
using orvanta::testing::SdlWorkers;
using orvanta::testing::TempDir;
using orvanta::testing::writePicture;

// QR files get a directory of their own, so a test can tell a written code from the media beside
// the playlist.
class ReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writePicture(dir_, "p.bmp", 8, 6);
    options_.dir = dir_.path();
    options_.qrDir = qr_.path();
  }

  // Runs `reload` on a playlist document and returns its result with the log it wrote.
  template <typename Reload>
  std::pair<Result<ReloadedMedia>, std::string> run(const std::string& document, Reload reload) {
    // Written before the capture starts, so the captured text holds only what the reload itself
    // logs.
    std::string path = dir_.write("playlist.json", document);
    ::testing::internal::CaptureStderr();
    Result<ReloadedMedia> result = reload(path);
    // Fetching the text also ends the capture, so the reload has to be finished by now and the
    // next run can start a new one.
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
  }
  Result<ReloadedMedia> prepared(const std::string& path) { return preparePlaylistReload(path, options_); }
  Result<ReloadedMedia> metadata(const std::string& path) { return reloadSlideshowMetadata(path, options_); }

  TempDir dir_;
  TempDir qr_;
  MediaOptions options_;
};

TEST_F(ReloadTest, FailuresCarryTheCause) {
  // The gone.png row runs only through the decoding reload. That one drops items whose picture
  // cannot be loaded and ends up with none, while the metadata reload keeps every item and would
  // succeed.
  struct Case {
    std::string document;
    bool decode;  // preparePlaylistReload, else reloadSlideshowMetadata
    std::string error;  // start of the error text
  } cases[] = {
      {R"({"items": []})", true, "file does not exist"},
      {R"({"items": []})", false, "file does not exist"},
      {R"({"items": [{"fileName": "gone.png"}]})", true, "file does not exist"},
      {R"({"items": [{"fileName": "p.bmp"},)", true, "invalid JSON"},
      {R"({"items": [{"fileName": "p.bmp"},)", false, "invalid JSON"},
      {R"({"items": [{"order": "1"}]})", false, "cannot read \"order\""},
  };
  for (const auto& c : cases) {
    auto [result, log] = run(c.document, [&](const std::string& p) { return c.decode ? prepared(p) : metadata(p); });
    ASSERT_FALSE(result) << c.document;
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("📋"))) << c.document;
  }
  // Calls the reloads directly, because run() would first write a playlist and the file has to be
  // absent here.
  for (bool decode : {true, false}) {
    auto missing = decode ? prepared(dir_.file("none.json")) : metadata(dir_.file("none.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open " + dir_.file("none.json") + ": no such file or directory");
  }
}

TEST_F(ReloadTest, PreparedReloadWritesQrFilesFirstAndDecodesWithoutTextures) {
  const std::string document = R"({"duration": 4, "items": [{"fileName": "gone.png"},
      {"id": "q", "fileName": "p.bmp", "qrCode": "new"}, {"fileName": "v.mp4", "type": "video"}]})";
  // The options keep a plain pointer to this local object, so each reload that uses it must run
  // within this test body.
  SdlWorkers workers(2);
  options_.workers = &workers;
  auto [loaded, log] = run(document, [&](const std::string& p) { return prepared(p); });
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Three items are listed but gone.png cannot be loaded, so the tables hold two while the
  // returned document still holds all three.
  ASSERT_EQ(loaded->media.itemCount(), 2u);
  EXPECT_EQ(loaded->playlist.Items.size(), 3u);
  const MediaEntry& picture = loaded->media.entries[0];
  EXPECT_EQ(picture.fileName, "p.bmp");
  // The position counts in the document, not in the tables: p.bmp is table entry 0 but document
  // item 1.
  EXPECT_EQ(picture.position, 1u);
  // The item sets no duration, so the playlist's 4 seconds apply.
  EXPECT_EQ(picture.duration, 4);
  EXPECT_EQ(picture.qrCode, "new");
  EXPECT_NE(picture.pixels, nullptr);
  EXPECT_EQ(picture.texture, nullptr);
  EXPECT_EQ(picture.qrTexture, nullptr);
  EXPECT_TRUE(loaded->media.isVideo(1));
  EXPECT_THAT(log, HasSubstr("✅ QR gespeichert: " + qr_.file("qr-q.png")));
  EXPECT_LT(log.find("QR gespeichert"), log.find("Bild geladen"));
  EXPECT_THAT(log, HasSubstr("⚠️ Bild konnte nicht geladen werden: " + dir_.file("gone.png") + "\n"));
  // The caller logs the success once it takes the new tables.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("📋")));

  auto [meta, metaLog] = run(document, [&](const std::string& p) { return metadata(p); });
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->media.itemCount(), 3u);
  EXPECT_THAT(metaLog, HasSubstr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 3 Items\n"));
  EXPECT_THAT(metaLog, ::testing::Not(HasSubstr("QR gespeichert")));  // the file exists already
  for (const MediaEntry& entry : meta->media.entries) EXPECT_EQ(entry.pixels, nullptr);
}

TEST_F(ReloadTest, PreparedReloadKeepsPixelsWithinTheBudgetAndTakesOverUnchangedPictures) {
  for (const char* name : {"q.bmp", "r.bmp", "s.bmp"}) writePicture(dir_, name, 8, 6);
  // Beyond the first two pictures, which are needed first whatever they weigh, the budget holds
  // one more; the second item of p shares the first one's pixels, which count once.
  const std::string document = R"({"items": [{"fileName": "p.bmp"}, {"fileName": "q.bmp"}, {"fileName": "p.bmp"},
                                             {"fileName": "r.bmp"}, {"fileName": "s.bmp"}]})";
  options_.qrCodes = QrCodes::Off;
  // Each 8 by 6 picture takes 192 bytes at 4 bytes per pixel, so the budget is 576. The pictures
  // p, q and r fill it exactly, and s would raise the total to 768.
  options_.budgets.pixelBytes = 3 * 8 * 6 * 4;
  // Stays active across both reloads, so the counts below are totals: 1 means decoded in the first
  // reload only, 2 means decoded in each.
  DebugLogCapture debug;
  auto [first, log] = run(document, [&](const std::string& p) { return prepared(p); });
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->media.itemCount(), 5u);
  EXPECT_EQ(first->media.entries[2].pixels, first->media.entries[0].pixels);
  EXPECT_NE(first->media.entries[3].pixels, nullptr);
  EXPECT_EQ(first->media.entries[4].pixels, nullptr);

  PictureReuse reuse = reusablePictures(first->media, options_.dir);
  std::string path = dir_.write("playlist.json", document);
  auto second = preparePlaylistReload(path, options_, reuse);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->media.entries[0].pixels, first->media.entries[0].pixels);
  EXPECT_EQ(second->media.entries[2].pixels, first->media.entries[0].pixels);
  EXPECT_EQ(second->media.entries[3].pixels, first->media.entries[3].pixels);
  EXPECT_EQ(second->media.entries[4].pixels, nullptr) << "decoded again, then over the budget";
  EXPECT_EQ(debug.count("Bild dekodiert: " + dir_.file("p.bmp")), 1u) << "nothing decoded again";
  EXPECT_EQ(debug.count("Bild dekodiert: " + dir_.file("r.bmp")), 1u);
  EXPECT_EQ(debug.count("Bild dekodiert: " + dir_.file("s.bmp")), 2u);
  // The tables get a new generation even though the document and the shared pixels are the same.
  EXPECT_NE(second->media.generation, first->media.generation);
}

TEST_F(ReloadTest, PreparedReloadStopsWhenSuperseded) {
  std::string path = dir_.write("playlist.json", R"({"items": [{"fileName": "p.bmp"}]})");
  std::stop_source stop;
  // Requested before the call, so the outcome does not depend on timing.
  stop.request_stop();
  ::testing::internal::CaptureStderr();
  auto result = preparePlaylistReload(path, options_, {}, stop.get_token());
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "reload superseded");
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Bild")));
}

}  // namespace
}  // namespace orvanta
