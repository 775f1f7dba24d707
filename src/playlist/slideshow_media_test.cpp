/*
 * Checks how a playlist becomes a table of media entries, and what is logged on the way. The
 * MediaTest cases load textures through a software renderer or build metadata without any, while
 * the DecodeMediaTest cases decode on worker threads and treat the texture upload as a separate
 * step. Both fixtures work in temporary directories, so expected log lines are built from the full
 * paths inside them. Stderr is captured around the calls, and a capture must be fetched before the
 * next one starts, because gtest aborts when two overlap.
 */
#include "playlist/slideshow_media.h"

#include <SDL2/SDL.h>

#include <unistd.h>

#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "picture/testing/sdl_allocation_recorder.h"
#include "playlist/testing/playlist_test_support.h"
#include "testing/log_texts.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using orvanta::testing::DebugLogCapture;
using orvanta::testing::SdlWorkers;
using orvanta::testing::item;
using orvanta::testing::logTexts;
using orvanta::testing::SurfaceRenderer;
using orvanta::testing::TempDir;
using orvanta::testing::writePicture;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One field of every entry, in table order.
template <typename T>
std::vector<T> column(const SlideshowMedia& media, T MediaEntry::*field) {
  // The values are copied out in table order and compared with ElementsAre, which also checks the
  // length, so an entry too many or too few fails along with a wrong value.
  std::vector<T> values;
  for (const MediaEntry& entry : media.entries) values.push_back(entry.*field);
  return values;
}

// Whether each entry holds its texture, its QR texture, its pixels.
std::vector<bool> hasTexture(const SlideshowMedia& media) {
  std::vector<bool> has;
  for (const MediaEntry& entry : media.entries) has.push_back(entry.texture != nullptr);
  return has;
}
std::vector<bool> hasQrTexture(const SlideshowMedia& media) {
  std::vector<bool> has;
  for (const MediaEntry& entry : media.entries) has.push_back(entry.qrTexture != nullptr);
  return has;
}
std::vector<bool> hasPixels(const SlideshowMedia& media) {
  std::vector<bool> has;
  for (const MediaEntry& entry : media.entries) has.push_back(entry.pixels != nullptr);
  return has;
}

// Fixture for the cases that need a renderer. c.bmp is the one picture that exists from the start;
// the QR directory begins empty, so a QR texture can only come from an item's content unless a
// test writes a file there.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with a
    // null renderer.
    ASSERT_NE(renderer_.get(), nullptr) << SDL_GetError();
    options_.dir = media_.path();
    options_.qrDir = qr_.path();
    writePicture(media_, "c.bmp", 800, 600);
  }

  // Textures must go before their renderer. The tables are locals of the test body, which gtest
  // finishes before it destroys the fixture, so that order holds without further care.
  SurfaceRenderer renderer_;
  TempDir media_;
  TempDir qr_;
  MediaOptions options_;
};

// One item for each path through the loaders: a picture whose file does not exist, a video whose
// type needs trimming and lower-casing to be recognised, and a good picture with an empty id and
// an empty type. Only the last has a duration of its own; the playlist's 8 is there for items that
// have 0.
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
  // The QR overlay line goes to the debug log, not to stderr, so the capture has to be in place
  // before the load.
  DebugLogCapture debug;
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_.get(), mixedPlaylist(), options_, Orientation::Upright);
  std::string log = ::testing::internal::GetCapturedStderr();

  // Fatal, because the checks below index entries[0] and entries[1] directly.
  ASSERT_EQ(media.itemCount(), 2u);
  EXPECT_THAT(column(media, &MediaEntry::kind), ElementsAre(MediaKind::Video, MediaKind::Image));
  EXPECT_THAT(column(media, &MediaEntry::id), ElementsAre("b", ""));
  EXPECT_THAT(column(media, &MediaEntry::fileName), ElementsAre("clips/b.mp4", "c.bmp"));
  // The video keeps its 0 although the playlist's duration is 8: the default is filled in for
  // pictures only.
  EXPECT_THAT(column(media, &MediaEntry::duration), ElementsAre(0, 3));
  EXPECT_THAT(column(media, &MediaEntry::qrCode), ElementsAre("video-qr", "https://example.org/c"));
  // Positions count the playlist's items, not the table's rows: with item 0 left out, row 0 has
  // position 1 and row 1 has position 2.
  EXPECT_THAT(column(media, &MediaEntry::position), ElementsAre(1u, 2u));
  EXPECT_THAT(hasTexture(media), ElementsAre(false, true));
  // The picture's QR texture comes from the in-memory encoding: no file exists.
  EXPECT_THAT(hasQrTexture(media), ElementsAre(false, true));
  EXPECT_EQ(media.entries[1].qrOrientation, Orientation::Upright);
  // A video is not measured here, its file does not even exist, so it gets the 1920 × 1080
  // placeholder.
  EXPECT_EQ(media.entries[0].size.W, 1920);
  EXPECT_EQ(media.entries[0].size.H, 1080);
  EXPECT_EQ(media.entries[1].size.W, 800);
  EXPECT_EQ(media.entries[1].size.H, 600);
  EXPECT_EQ(media.entries[1].decodedSize.width, 800);
  EXPECT_EQ(media.entries[1].decodedSize.height, 600);

  // The QR textures are made once every picture is decoded.
  const std::string qrFile = qr_.file("qr-item-2.png");
  // ElementsAre fixes the order as well as the texts: the lines for the items follow the playlist,
  // and the QR warning comes after all of them.
  EXPECT_THAT(logTexts(log), ElementsAre("⚠️ Bild konnte nicht geladen werden: " + media_.file("missing.jpg"),
                                            "✅ Video in Playlist: " + media_.file("clips/b.mp4"),
                                            "✅ Bild geladen: " + media_.file("c.bmp") + " (Duration: 3 s)",
                                            HasSubstr("QR-PNG konnte nicht geöffnet werden: " + qrFile)));
  // The QR file of the third item is looked up by its playlist position, not its table index.
  EXPECT_THAT(debug.text(), HasSubstr("QR-Overlay für Bild geladen: id=, path=" + qrFile + "\n"));
}

TEST_F(MediaTest, MetadataKeepsEveryItem) {
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = buildPlaylistMetadata(mixedPlaylist(), options_);
  std::string log = ::testing::internal::GetCapturedStderr();

  // Unlike loadPlaylistTextures, which gives two entries for this playlist, the metadata keeps the
  // missing picture, so rows and positions agree.
  ASSERT_EQ(media.itemCount(), 3u);
  EXPECT_THAT(column(media, &MediaEntry::kind), ElementsAre(MediaKind::Image, MediaKind::Video, MediaKind::Image));
  // The first picture has duration 0 and takes the playlist's 8, the video stays at 0, and the
  // third item keeps its own 3.
  EXPECT_THAT(column(media, &MediaEntry::duration), ElementsAre(8, 0, 3));
  EXPECT_THAT(column(media, &MediaEntry::position), ElementsAre(0u, 1u, 2u));
  EXPECT_THAT(column(media, &MediaEntry::qrCode), ElementsAre("", "video-qr", "https://example.org/c"));
  // An unreadable picture stands in with the placeholder size and is still decoded at screen size later.
  EXPECT_EQ(media.entries[0].size.W, 1920);
  EXPECT_EQ(media.entries[0].size.H, 1080);
  EXPECT_EQ(media.entries[0].decodedSize.width, 1920);
  EXPECT_EQ(media.entries[2].size.W, 800);
  EXPECT_EQ(media.entries[2].decodedSize.width, 800);
  EXPECT_EQ(media.entries[2].decodedSize.height, 600);
  // Nothing of a video is decoded to pixels, so it must count as zero bytes although its layout
  // size is not zero.
  EXPECT_EQ(media.entries[1].decodedSize.width, 0);
  EXPECT_EQ(media.entries[1].decodedBytes(), 0u);
  EXPECT_THAT(hasTexture(media), ElementsAre(false, false, false));
  EXPECT_THAT(hasQrTexture(media), ElementsAre(false, false, false));
  EXPECT_THAT(hasPixels(media), ElementsAre(false, false, false));
  EXPECT_THAT(log, HasSubstr("⚠️ Bild-Metadaten: Datei nicht lesbar: " + media_.file("missing.jpg") + "\n"));
  EXPECT_THAT(log, HasSubstr("✅ Video in Playlist (Metadaten): " + media_.file("clips/b.mp4") + "\n"));
  // A picture whose size can be read leaves no line; only the unreadable one and the video are
  // reported.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("c.bmp")));
}

TEST_F(MediaTest, MetadataSizesFitTheDecodeTarget) {
  writePicture(media_, "wide.bmp", 400, 100);
  // A 400 × 100 picture has to be halved to fit the width of 200, which gives 200 × 50; the height
  // of 100 would have allowed full size, so the tighter side decides.
  options_.decode.screenWidth = 200;
  options_.decode.screenHeight = 100;
  Playlist playlist;
  playlist.Items = {item("", "wide.bmp", "", 1, "")};
  SlideshowMedia media = buildPlaylistMetadata(playlist, options_);
  ASSERT_EQ(media.itemCount(), 1u);
  // The layout keeps the picture's own size; only the decode is made smaller.
  EXPECT_EQ(media.entries[0].size.W, 400);
  EXPECT_EQ(media.entries[0].size.H, 100);
  EXPECT_EQ(media.entries[0].decodedSize.width, 200);
  EXPECT_EQ(media.entries[0].decodedSize.height, 50);
  // Four bytes for each decoded pixel: 200 × 50 × 4 = 40000, counted from the decoded size and not
  // from the layout size.
  EXPECT_EQ(media.entries[0].decodedBytes(), 200u * 50u * 4u);
}

TEST_F(MediaTest, QrSwitchOffClearsEveryQrEntry) {
  options_.qrCodes = QrCodes::Off;
  // Both ways of building the table have to honour the switch, so the same checks run on each.
  for (bool withRenderer : {true, false}) {
    ::testing::internal::CaptureStderr();
    SlideshowMedia media = withRenderer ? loadPlaylistTextures(renderer_.get(), mixedPlaylist(), options_, Orientation::Upright)
                                        : buildPlaylistMetadata(mixedPlaylist(), options_);
    ::testing::internal::GetCapturedStderr();
    // Without this an empty table would pass, since the loop below would check nothing.
    ASSERT_FALSE(media.entries.empty());
    for (const MediaEntry& entry : media.entries) {
      // The content is cleared as well as the texture, for the video too, so later code that looks
      // only at qrCode finds nothing to show.
      EXPECT_EQ(entry.qrCode, "");
      EXPECT_EQ(entry.qrTexture, nullptr);
    }
  }
}

TEST_F(MediaTest, UnreadableQrFileFallsBackToTheContent) {
  // The id c1 makes this the file looked up for the item. It exists but is no picture, which is a
  // different case from the missing file in the first test and has its own warning.
  std::string qrFile = qr_.write("qr-c1.png", "not a png");
  Playlist playlist;
  playlist.Items = {item("c1", "c.bmp", "", 0, "fallback")};
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_.get(), playlist, options_, Orientation::Upright);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(media.itemCount(), 1u);
  // The texture has to come from encoding the content "fallback", since the file gives none.
  EXPECT_NE(media.entries[0].qrTexture, nullptr);
  EXPECT_THAT(log, HasSubstr("⚠️ QR-PNG konnte nicht dekodiert werden: " + qrFile));
}

// Calls attachQrTexture on bare entries, outside any loader. The video has content but is no
// picture, and the plain entry is a picture without content; both must stay without a texture.
TEST_F(MediaTest, AttachQrTextureOnlyForPicturesWithContent) {
  MediaEntry video;
  video.kind = MediaKind::Video;
  video.qrCode = "video-qr";
  MediaEntry plain;
  MediaEntry picture;
  picture.qrCode = "https://example.org/p";
  for (MediaEntry* entry : {&video, &plain, &picture}) attachQrTexture(renderer_.get(), *entry, qr_.path(), Orientation::Clockwise90);
  EXPECT_EQ(video.qrTexture, nullptr);
  EXPECT_EQ(plain.qrTexture, nullptr);
  ASSERT_NE(picture.qrTexture, nullptr);
  // The orientation passed in is kept with the texture; Clockwise90 is used here, as the loader
  // tests pass only Upright.
  EXPECT_EQ(picture.qrOrientation, Orientation::Clockwise90);
}

TEST_F(MediaTest, OverrideAndEmptyResults) {
  // The override beats both the item's own 2 and the playlist's 9, but a video is not touched by
  // it and stays at 0.
  options_.durationOverride = 5;
  Playlist playlist;
  playlist.Duration = 9;
  playlist.Items = {item("", "c.bmp", "", 2, ""), item("", "v.mp4", "video", 0, "")};
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = loadPlaylistTextures(renderer_.get(), playlist, options_, Orientation::Upright);
  EXPECT_THAT(column(media, &MediaEntry::duration), ElementsAre(5, 0));

  Playlist broken;
  // The second name treats the regular file c.bmp as a directory, so opening it fails for another
  // reason than a missing file. Both items must be dropped, leaving a valid but empty table.
  broken.Items = {item("", "nope.png", "", 0, ""), item("", "c.bmp/x", "", 0, "")};
  SlideshowMedia none = loadPlaylistTextures(renderer_.get(), broken, options_, Orientation::Upright);
  EXPECT_EQ(none.itemCount(), 0u);
  // Index 0 is already out of range in an empty table, and at() answers with null instead of
  // reading past the end.
  EXPECT_EQ(none.at(0), nullptr);

  Playlist videos;
  videos.Items = {item("", "1.mp4", "video", 0, ""), item("", "2.mp4", "VIDEO", 0, "")};
  SlideshowMedia onlyVideos = loadPlaylistTextures(renderer_.get(), videos, options_, Orientation::Upright);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(onlyVideos.itemCount(), 2u);
  // An index past the end counts as no video, so isVideo can be asked without a range check first.
  // The type "VIDEO" shows that case does not matter.
  EXPECT_TRUE(onlyVideos.isVideo(0) && onlyVideos.isVideo(1) && !onlyVideos.isVideo(2));
  EXPECT_THAT(hasTexture(onlyVideos), ElementsAre(false, false));
  EXPECT_EQ(onlyVideos.at(-1), nullptr);
  EXPECT_EQ(onlyVideos.at(2), nullptr);
  ASSERT_NE(onlyVideos.at(1), nullptr);
  EXPECT_EQ(onlyVideos.at(1)->fileName, "2.mp4");
}

TEST_F(MediaTest, UploadsAndKeepsWithinTheBudgets) {
  // Size of one decoded picture, 16 × 16 × 4 = 1024 bytes, so the budgets below can be read as
  // numbers of pictures.
  constexpr size_t kPicture = 16 * 16 * 4;
  for (int i = 0; i < 4; ++i) writePicture(media_, "p" + std::to_string(i) + ".bmp", 16, 16);
  Playlist playlist;
  playlist.Duration = 1;
  for (int i = 0; i < 4; ++i) playlist.Items.push_back(item("", "p" + std::to_string(i) + ".bmp", "", 0, ""));

  // Budgets for one load, and for each of the four pictures whether it should end up with a
  // texture and with its pixels.
  struct Case {
    size_t textureBytes;
    size_t pixelBytes;
    std::vector<bool> textures;
    std::vector<bool> pixels;
  } cases[] = {
      {4 * kPicture, 4 * kPicture, {true, true, true, true}, {true, true, true, true}},
      {3 * kPicture, kPicture, {true, true, true, false}, {true, false, false, false}},
      // The first two go up whatever the texture budget says.
      {kPicture, 4 * kPicture, {true, true, false, false}, {true, true, true, true}},
      {2 * kPicture + kPicture / 2, 3 * kPicture, {true, true, false, false}, {true, true, true, false}},
  };
  // The last row allows 2560 texture bytes: two pictures take 2048 and a third would make 3072, so
  // it stays out. The 3072 pixel bytes hold exactly three. A pixel budget of one picture keeps
  // just one, so the minimum of two applies to textures only.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "textures " << c.textureBytes << ", pixels " << c.pixelBytes);
    options_.budgets = {.pixelBytes = c.pixelBytes, .textureBytes = c.textureBytes};
    ::testing::internal::CaptureStderr();
    SlideshowMedia media = loadPlaylistTextures(renderer_.get(), playlist, options_, Orientation::Upright);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(media.itemCount(), 4u);
    EXPECT_EQ(hasTexture(media), c.textures);
    EXPECT_EQ(hasPixels(media), c.pixels);
    // The decoded size stays known for entries that have neither texture nor pixels.
    for (const MediaEntry& entry : media.entries) EXPECT_EQ(entry.decodedBytes(), kPicture);
  }
}

// The pixel budget is an eighth of the memory, held between 32 and 256 MiB: 128 MiB would give 16
// and is raised to 32, 512 gives 64, and 8192 would give 1024 and is cut to 256. A memory size of
// 0 lands on the lower bound. The texture budget is 96 MiB in every row.
TEST(DefaultPictureBudgets, AnEighthOfTheMemoryWithinBounds) {
  constexpr uint64_t kMiB = 1u << 20;
  struct Case {
    uint64_t memory;
    size_t pixelBytes;
  } cases[] = {
      {0, 32 * kMiB},
      {128 * kMiB, 32 * kMiB},
      {512 * kMiB, 64 * kMiB},
      {1024 * kMiB, 128 * kMiB},
      {8192 * kMiB, 256 * kMiB},
  };
  for (const Case& c : cases) {
    PictureBudgets budgets = defaultPictureBudgets(c.memory);
    EXPECT_EQ(budgets.pixelBytes, c.pixelBytes) << c.memory;
    EXPECT_EQ(budgets.textureBytes, 96 * kMiB) << c.memory;
  }
}

// ---------------------------------------------------------------------------------------------
// decodePlaylistMedia on workers

class DecodeMediaTest : public ::testing::Test {
 protected:
  void SetUp() override { options_.dir = media_.path(); }

  TempDir media_;
  MediaOptions options_;
  DebugLogCapture debug_;
  // Declared last, so it ends first: no worker writes a debug line after the capture has ended.
  SdlWorkers workers_{3};
};

TEST_F(DecodeMediaTest, LogsInPlaylistOrderWhateverFinishesFirst) {
  // The large pictures come first, so the small ones after them are decoded sooner.
  writePicture(media_, "large.bmp", 1600, 1200);
  writePicture(media_, "medium.bmp", 640, 480);
  writePicture(media_, "small.bmp", 4, 4);
  Playlist playlist;
  playlist.Duration = 7;
  // small.bmp appears twice with different durations: shared pixels must not merge the entries or
  // their log lines.
  playlist.Items = {
      item("", "large.bmp", "", 0, ""),  item("", "gone.png", "", 0, ""), item("", "medium.bmp", "", 2, ""),
      item("", "v.mp4", "video", 0, ""), item("", "small.bmp", "", 3, ""), item("", "small.bmp", "", 4, ""),
  };
  options_.workers = &workers_;
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = decodePlaylistMedia(playlist, options_, 1u << 30);
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(logTexts(log), ElementsAre("✅ Bild geladen: " + media_.file("large.bmp") + " (Duration: 7 s)",
                                            "⚠️ Bild konnte nicht geladen werden: " + media_.file("gone.png"),
                                            "✅ Bild geladen: " + media_.file("medium.bmp") + " (Duration: 2 s)",
                                            "✅ Video in Playlist: " + media_.file("v.mp4"),
                                            "✅ Bild geladen: " + media_.file("small.bmp") + " (Duration: 3 s)",
                                            "✅ Bild geladen: " + media_.file("small.bmp") + " (Duration: 4 s)"));
  // Position 1 is absent because gone.png was dropped; the later items keep their numbers.
  EXPECT_THAT(column(media, &MediaEntry::position), ElementsAre(0u, 2u, 3u, 4u, 5u));
  EXPECT_THAT(hasPixels(media), ElementsAre(true, true, false, true, true));
  // Decoding alone makes no textures; that is left to uploadPlaylistTextures.
  EXPECT_THAT(hasTexture(media), ElementsAre(false, false, false, false, false));
  EXPECT_EQ(media.entries[1].pixels->width, 640);
  EXPECT_EQ(media.entries[3].pixels->width, 4);
}

TEST_F(DecodeMediaTest, KeepsThePixelsOfTheFirstPicturesWithinTheLimit) {
  writePicture(media_, "p.bmp", 10, 10);
  writePicture(media_, "q.bmp", 20, 20);
  writePicture(media_, "r.bmp", 20, 20);
  writePicture(media_, "s.bmp", 10, 10);
  Playlist playlist;
  playlist.Items = {item("", "p.bmp", "", 1, ""), item("", "q.bmp", "", 1, ""), item("", "q.bmp", "", 1, ""),
                    item("", "r.bmp", "", 1, ""), item("", "s.bmp", "", 1, ""), item("", "p.bmp", "", 1, "")};
  options_.workers = &workers_;
  ::testing::internal::CaptureStderr();
  // The first two are kept whatever they weigh; the second q shares its pixels, which count once;
  // r does not fit, s does, and the last p shares the first one's.
  SlideshowMedia media = decodePlaylistMedia(playlist, options_, 2 * 10 * 10 * 4 + 20 * 20 * 4);
  ::testing::internal::GetCapturedStderr();
  // The limit is 2400 bytes. p (400) and q (1600) make 2000, r would make 3600 and is dropped, and
  // s brings the total to exactly 2400, which still fits. A picture that does not fit does not end
  // the search.
  EXPECT_THAT(hasPixels(media), ElementsAre(true, true, true, false, true, true));
  EXPECT_EQ(media.entries[2].pixels, media.entries[1].pixels);
  // r lost its pixels but not its entry, and its decoded size is still recorded.
  EXPECT_EQ(media.entries[3].decodedSize.width, 20);

  ::testing::internal::CaptureStderr();
  // With a limit of 0 only the first two distinct pictures, p and q, are kept; the third and last
  // items have pixels because they share those.
  media = decodePlaylistMedia(playlist, options_, 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(hasPixels(media), ElementsAre(true, true, true, false, false, true));
}

TEST_F(DecodeMediaTest, ItemsOfOneFileShareOneDecodeOnePictureAndOneTexture) {
  writePicture(media_, "same.bmp", 40, 30);
  writePicture(media_, "other.bmp", 40, 30);
  Playlist playlist;
  playlist.Duration = 2;
  // Items 7, 57, 107 and 157 name other.bmp and the remaining 196 name same.bmp, so 200 items
  // stand for two files.
  for (int i = 0; i < 200; ++i) playlist.Items.push_back(item("", i % 50 == 7 ? "other.bmp" : "same.bmp", "", 0, ""));
  options_.workers = &workers_;
  options_.budgets.textureBytes = 0;  // only the first two pictures would get a texture of their own
  SurfaceRenderer renderer;
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = decodePlaylistMedia(playlist, options_, 1u << 30);
  uploadPlaylistTextures(renderer.get(), media, options_, Orientation::Upright);
  std::vector<std::string> log = logTexts(::testing::internal::GetCapturedStderr());

  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("same.bmp")), 1u);
  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("other.bmp")), 1u);
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log[199], "✅ Bild geladen: " + media_.file("same.bmp") + " (Duration: 2 s)");
  ASSERT_EQ(media.itemCount(), 200u);
  for (const MediaEntry& entry : media.entries) {
    // Rows 0 and 7 are the first to name each file, so each entry is compared with the first one
    // of its own file.
    const MediaEntry& first = media.entries[entry.fileName == "same.bmp" ? 0 : 7];
    ASSERT_NE(entry.pixels, nullptr);
    EXPECT_EQ(entry.pixels, first.pixels);
    ASSERT_NE(entry.texture, nullptr);
    EXPECT_EQ(entry.texture, first.texture);
  }
  EXPECT_NE(media.entries[7].texture, media.entries[0].texture);
  media.destroyTextures();
}

TEST_F(DecodeMediaTest, TinyGifDeclaringAHugeFrameIsLeftOutBesideAGoodPicture) {
  // A 1 × 1 screen with two colours, a stray byte, then a frame of 40000 × 40000: 36 bytes.
  const std::string gif = std::string("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF\0", 20) +
                          std::string(",\0\0\0\0\x40\x9C\x40\x9C\0\x02\x02\x4C\x01\0;", 16);
  ASSERT_EQ(gif.size(), 36u);
  media_.write("huge.gif", gif);
  writePicture(media_, "good.bmp", 40, 30);
  Playlist playlist;
  playlist.Duration = 3;
  playlist.Items = {item("h", "huge.gif", "", 0, ""), item("g", "good.bmp", "", 0, "")};
  options_.workers = &workers_;
  testing::SdlAllocationRecorder allocations;
  ::testing::internal::CaptureStderr();
  SlideshowMedia media = decodePlaylistMedia(playlist, options_, 1u << 30);
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(logTexts(log), ElementsAre("⚠️ Bild konnte nicht geladen werden: " + media_.file("huge.gif"),
                                         "✅ Bild geladen: " + media_.file("good.bmp") + " (Duration: 3 s)"));
  EXPECT_THAT(debug_.text(), HasSubstr("picture too large: 40000 × 40000"));
  ASSERT_EQ(media.itemCount(), 1u);
  EXPECT_EQ(media.entries[0].id, "g");
  // SDL_image never saw the frame's size: nothing near a picture of the limit was allocated.
  EXPECT_LT(allocations.largest(), static_cast<size_t>(kWholeDecodeMaxPixels));
}

TEST_F(DecodeMediaTest, TakesOverUnchangedPicturesAndDecodesReplacedOnes) {
  writePicture(media_, "same.bmp", 12, 8);
  writePicture(media_, "replaced.bmp", 12, 8);
  Playlist playlist;
  playlist.Items = {item("", "same.bmp", "", 1, ""), item("", "replaced.bmp", "", 1, "")};
  options_.workers = &workers_;
  ::testing::internal::CaptureStderr();
  SlideshowMedia first = decodePlaylistMedia(playlist, options_, 1u << 30);
  // Maps each file's path to its decoded pixels. It is built before replaced.bmp is rewritten and
  // still holds the old picture, so the second decode itself has to notice the change.
  PictureReuse reuse = reusablePictures(first, options_.dir);
  writePicture(media_, "replaced.bmp", 6, 20);
  SlideshowMedia second = decodePlaylistMedia(playlist, options_, 1u << 30, reuse);
  ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(reuse.size(), 2u);
  EXPECT_EQ(reuse.at(media_.file("same.bmp")), first.entries[0].pixels);
  ASSERT_EQ(second.itemCount(), 2u);
  EXPECT_EQ(second.entries[0].pixels, first.entries[0].pixels);
  // Different pixels, together with the new 6 × 20 size, show that the old picture was not taken
  // over for the changed file.
  EXPECT_NE(second.entries[1].pixels, first.entries[1].pixels);
  EXPECT_EQ(second.entries[1].size.W, 6);
  EXPECT_EQ(second.entries[1].decodedSize.height, 20);
  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("same.bmp")), 1u);
  EXPECT_EQ(debug_.count("Bild übernommen: " + media_.file("same.bmp")), 1u);
  // Once for each table, while same.bmp was decoded for the first and only taken over for the
  // second.
  EXPECT_EQ(debug_.count("Bild dekodiert: " + media_.file("replaced.bmp")), 2u);
}

TEST_F(DecodeMediaTest, ReuseSkipsEntriesWithoutPixelsAndStopsOnRequest) {
  writePicture(media_, "p.bmp", 10, 10);
  Playlist playlist;
  playlist.Items = {item("", "p.bmp", "", 1, ""), item("", "p.bmp", "", 1, ""), item("", "p.bmp", "", 1, ""),
                    item("", "v.mp4", "video", 0, "")};
  ::testing::internal::CaptureStderr();
  SlideshowMedia kept = decodePlaylistMedia(playlist, options_, 0);
  // The three picture entries share one set of pixels, so all three have to let go of it; the
  // video at index 3 has none.
  for (int i = 0; i < 3; ++i) kept.entries[i].pixels.reset();
  EXPECT_TRUE(reusablePictures(kept, options_.dir).empty());

  std::stop_source stop;
  stop.request_stop();
  options_.workers = &workers_;
  // The token is already stopped when the call begins. The result is an empty table, and pictures
  // skipped this way must not be reported as broken.
  SlideshowMedia stopped = decodePlaylistMedia(playlist, options_, 1u << 30, {}, stop.get_token());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stopped.itemCount(), 0u);
  EXPECT_THAT(log, ::testing::Not(HasSubstr("⚠️")));
  EXPECT_EQ(debug_.count("Bild dekodiert"), 1u) << "only the first table was decoded, its file once";
}

TEST_F(DecodeMediaTest, AStopDuringTheDecodeTakesNoFurtherPictureAndDoesNotWait) {
  writePicture(media_, "p.bmp", 10, 10);
  Playlist playlist;
  // Names of one picture: each is a file of its own, decoded on its own.
  for (int i = 0; i < 50; ++i) {
    const std::string name = std::to_string(i) + ".bmp";
    ASSERT_EQ(::link(media_.file("p.bmp").c_str(), media_.file(name).c_str()), 0);
    playlist.Items.push_back(item("", name, "", 1, ""));
  }
  // One worker, held before the first picture until the call has returned.
  SdlWorkers one{1};
  std::promise<void> release;
  // share() gives a copyable future, so the task itself can be copied. The worker blocks on it
  // until release is set, which keeps the pool's only thread busy.
  one.submit([gate = release.get_future().share()] { gate.wait(); });
  options_.workers = &one;
  std::stop_source stop;
  ::testing::internal::CaptureStderr();
  // Run on a thread of its own, so that a call which hangs can be detected with a timeout instead
  // of hanging the test.
  auto decoding =
      std::async(std::launch::async, [&] { return decodePlaylistMedia(playlist, options_, 0, {}, stop.get_token()); });
  stop.request_stop();
  // Long enough that a call which waits for the held worker has hung.
  const bool returned = decoding.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Must come before get(): a call that did wait for the worker can then finish, and the test
  // fails on `returned` instead of blocking.
  release.set_value();
  SlideshowMedia media = decoding.get();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(returned);
  EXPECT_EQ(media.itemCount(), 0u);
  EXPECT_EQ(log, "");
  EXPECT_EQ(debug_.count("Bild dekodiert"), 0u);
}

}  // namespace
}  // namespace orvanta
