/*
 * Runs playlist reloads through a real slideshow loop that draws into a memory surface, and checks
 * which list, textures and log text each item boundary leaves behind. A test writes a new playlist
 * document, calls request(), and then advances the loop, whose boundary hook calls the reloader.
 * With a renderer, poll() must run first to start the background preparation, so those tests cross
 * boundaries until a log line shows the outcome. Without one, a single boundary carries out the
 * request. Log text is captured from stderr, and the expected strings must match the German
 * messages exactly.
 */
#include "player/boundary_reload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/slideshow_loop.h"
#include "playlist/playlist_reload.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using orvanta::testing::TempDir;

// A loop over a software renderer whose tables come from a playlist in a temporary directory.
class BoundaryReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 32, SDL_PIXELFORMAT_RGBA32));
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
      SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGBA32));
      SDL_SaveBMP(picture.get(), dir_.file(name).c_str());
    }
    settings_.playlistPath = dir_.file("playlist.json");
    settings_.media.dir = dir_.path();
    settings_.media.qrDir = dir_.path();
    settings_.media.decode.screenWidth = 40;
    settings_.media.decode.screenHeight = 30;
    settings_.media.workers = &workers_;
  }
  void TearDown() override { stop(); }

  // The loop goes first because its tables own textures, which must be freed while their renderer
  // still exists. Clearing the pointer makes a second call harmless.
  void stop() {
    loop_.reset();
    reloader_.reset();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }

  // Starts a loop on the given document.
  void start(const std::string& document, SDL_Renderer* renderer) {
    loop_.reset();
    writePlaylist(document);
    auto playlist = decodePlaylist(document).value();
    ::testing::internal::CaptureStderr();
    // With no renderer, the tables are built as metadata without textures, the state that sends
    // atBoundary() down its branch for a missing display.
    SlideshowMedia media = renderer ? loadPlaylistTextures(renderer, playlist, settings_.media, Orientation::Clockwise90)
                                    : buildPlaylistMetadata(playlist, settings_.media);
    ::testing::internal::GetCapturedStderr();
    LoopOptions options;
    options.screenWidth = 40;
    options.screenHeight = 30;
    // The reloader keeps its own copy of the settings, so a later change to settings_ reaches only
    // a reloader built after it.
    reloader_ = std::make_unique<PlaylistReloader>(settings_);
    LoopHooks hooks;
    // The hook looks up reloader_ at each call instead of binding the object, so a test can swap
    // in another reloader while the loop keeps running.
    hooks.boundaryReload = [this](SlideshowLoop& loop) { return reloader_->atBoundary(loop); };
    loop_ = std::make_unique<SlideshowLoop>(options, DisplayHandles{nullptr, renderer}, std::move(media),
                                            Orientation::Clockwise90, requests_, LoopClock{}, hooks);
  }
  void writePlaylist(const std::string& document) { dir_.write("playlist.json", document); }

  // Advances once and returns what was logged.
  std::string advance() {
    ::testing::internal::CaptureStderr();
    loop_->advanceItem();
    return ::testing::internal::GetCapturedStderr();
  }

  // Takes requests as a picture pass does, then crosses item boundaries until one of them
  // carries the reload out or fails it; returns what that boundary logged.
  std::string advanceUntilReloaded() {
    // Up to 1000 attempts with 10 ms of sleep each allow the preparation at least 10 seconds. Only
    // the first poll() can start work; later ones find no request and return. Each boundary that
    // comes too early moves the old list on by one item, so the index just before the reload is
    // unpredictable.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      reloader_->poll(*loop_);
      std::string log = advance();
      if (log.find("📋") != std::string::npos || log.find("fehlgeschlagen") != std::string::npos) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the reload never took effect";
    return "";
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> ids;
    for (const MediaEntry& entry : loop_->tables().entries) ids.push_back(entry.id);
    return ids;
  }

  // Members are destroyed in reverse order, so the loop and the reloader are gone before the
  // worker pool that the settings point to and before the directory.
  TempDir dir_;
  WorkerPool workers_{2, SDL_TLSCleanup};
  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
  ReloadSettings settings_;
  LoopRequests requests_;
  std::unique_ptr<PlaylistReloader> reloader_;
  std::unique_ptr<SlideshowLoop> loop_;
};

constexpr const char* kThree = R"({"duration": 1, "items": [{"id": "1", "fileName": "a.bmp"},
    {"id": "2", "fileName": "b.bmp"}, {"id": "3", "fileName": "c.bmp"}]})";

TEST_F(BoundaryReloadTest, PreparedListStartsAtItsFirstItemAndTakesOverUnchangedPictures) {
  start(kThree, renderer_);
  loop_->advanceItem();  // now at item 1 of 3
  ASSERT_EQ(loop_->currentIndex(), 1);
  SDL_Texture* oldOfC = loop_->tables().entries[2].texture.get();
  ASSERT_NE(oldOfC, nullptr);

  // c.bmp moves from third place and id 3 to first place and id x, so reuse has to follow the file
  // and not the position or the id.
  writePlaylist(R"({"duration": 2, "items": [{"id": "x", "fileName": "c.bmp"}, {"id": "y", "fileName": "a.bmp"}]})");
  for (int i = 0; i < 3; ++i) reloader_->request();  // three requests, one reload
  std::string log = advanceUntilReloaded();
  EXPECT_THAT(log, HasSubstr("📋 Playlist neu geladen: 2 Items\n"));
  EXPECT_FALSE(reloader_->pending());
  EXPECT_EQ(loop_->currentIndex(), 0);
  EXPECT_EQ(loop_->nextIndex(), 1);
  EXPECT_THAT(ids(), ElementsAre("x", "y"));
  // The picture both lists show keeps its texture: nothing is decoded or uploaded again.
  EXPECT_EQ(loop_->tables().entries[0].texture.get(), oldOfC);
  EXPECT_EQ(loop_->snapshot().rects->size(), 2u);

  // The request was consumed: the next boundary is a plain step.
  EXPECT_THAT(advance(), ::testing::Not(HasSubstr("📋")));
  EXPECT_EQ(loop_->currentIndex(), 1);
}

TEST_F(BoundaryReloadTest, ListStillBeingPreparedWaitsForALaterBoundary) {
  start(kThree, renderer_);
  // The playlist path is a FIFO: the preparation blocks reading it until this test writes.
  std::string fifo = dir_.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  settings_.playlistPath = fifo;
  // A new reloader is needed for the FIFO path to take effect; the one made by start() still holds
  // the regular playlist path.
  reloader_ = std::make_unique<PlaylistReloader>(settings_);
  reloader_->request();
  // poll() clears the request flag, so pending() can be true here only because the preparation is
  // busy.
  reloader_->poll(*loop_);
  EXPECT_TRUE(reloader_->pending());

  // The old list goes on meanwhile.
  EXPECT_THAT(advance(), ::testing::Not(HasSubstr("📋")));
  EXPECT_EQ(loop_->currentIndex(), 1);
  EXPECT_THAT(advance(), ::testing::Not(HasSubstr("📋")));
  EXPECT_EQ(loop_->currentIndex(), 2);

  // Opening for writing blocks until a reader has the FIFO open, so this also waits for the
  // preparation to get that far. Closing it after the write gives the reader its end of file.
  int fd = ::open(fifo.c_str(), O_WRONLY);  // the preparation holds the other end
  std::string document = R"({"items": [{"id": "n", "fileName": "b.bmp"}]})";
  EXPECT_EQ(::write(fd, document.data(), document.size()), static_cast<ssize_t>(document.size()));
  ::close(fd);
  EXPECT_THAT(advanceUntilReloaded(), HasSubstr("📋 Playlist neu geladen: 1 Items\n"));
  EXPECT_THAT(ids(), ElementsAre("n"));
  // In a list of one item, the item after index 0 is index 0 again.
  EXPECT_EQ(loop_->nextIndex(), 0);
}

TEST_F(BoundaryReloadTest, RequestWhileOneIsPreparedIsNotLostAndTheNewestDocumentWins) {
  start(kThree, renderer_);
  writePlaylist(R"({"items": [{"id": "first", "fileName": "a.bmp"}]})");
  reloader_->request();
  reloader_->poll(*loop_);
  writePlaylist(R"({"items": [{"id": "second", "fileName": "b.bmp"}, {"id": "more", "fileName": "c.bmp"}]})");
  // The first poll() already consumed the earlier request, so this one sets the flag anew.
  // advanceUntilReloaded() polls before it crosses a boundary, so the preparation restarts before
  // the first list could be installed, even if that list is ready.
  reloader_->request();
  EXPECT_TRUE(reloader_->pending());
  EXPECT_THAT(advanceUntilReloaded(), HasSubstr("📋 Playlist neu geladen: 2 Items\n"));
  EXPECT_THAT(ids(), ElementsAre("second", "more"));
  EXPECT_FALSE(reloader_->pending());
}

TEST_F(BoundaryReloadTest, WithoutRendererTheRequestIsCarriedOutAtOnceFromTheHeaders) {
  start(kThree, nullptr);
  writePlaylist(R"({"items": [{"fileName": "gone.png"}]})");
  reloader_->request();
  // No poll() comes before this: without a display, atBoundary() takes the request itself and
  // reloads synchronously, so one boundary is enough.
  std::string log = advance();
  EXPECT_THAT(log, HasSubstr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 1 Items\n"));
  // The missing gone.png still counts as an item here, whereas with a renderer the same document
  // fails the reload.
  EXPECT_EQ(loop_->tables().itemCount(), 1u);
  EXPECT_EQ(loop_->tables().entries[0].texture, nullptr);
  EXPECT_EQ(loop_->tables().entries[0].pixels, nullptr);
  EXPECT_EQ(loop_->nextIndex(), 0);
  EXPECT_FALSE(reloader_->pending());
}

TEST_F(BoundaryReloadTest, FailedReloadKeepsEverythingAndStepsOn) {
  struct Case {
    std::string document;
    std::string error;
  } cases[] = {
      {"{ not json", "⚠️  Playlist-Reload fehlgeschlagen: invalid JSON"},
      {R"({"items": []})", "⚠️  Playlist-Reload fehlgeschlagen: file does not exist\n"},
      {R"({"items": [{"fileName": "gone.png"}]})", "⚠️  Playlist-Reload fehlgeschlagen: file does not exist\n"},
  };
  for (const auto& c : cases) {
    start(kThree, renderer_);
    SDL_Texture* first = loop_->tables().entries[0].texture.get();
    writePlaylist(c.document);
    reloader_->request();
    std::string log = advanceUntilReloaded();
    EXPECT_THAT(log, HasSubstr(c.error)) << c.document;
    // A failed reload uses up its request, so nothing is retried until request() is called again.
    EXPECT_FALSE(reloader_->pending());
    EXPECT_EQ(loop_->tables().itemCount(), 3u);
    // The same texture pointer shows that the old table stayed in place and was not rebuilt from
    // the same files.
    EXPECT_EQ(loop_->tables().entries[0].texture.get(), first);
  }
}

}  // namespace
}  // namespace orvanta
