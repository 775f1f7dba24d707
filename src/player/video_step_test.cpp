/*
 * Exercises runVideoStep and lookAheadForVideo by driving a SlideshowLoop over small playlists in
 * temporary folders, with a hand-moved clock, software renderers and a player that only records
 * its requests. A test calls start() to build the display, media, reloader, cache and loop, then
 * runItems() to run passes until enough items have been reported. It then compares what was
 * played, reported and logged, and how often a display was created. The loop's video hook reads
 * settings_ at the moment it runs, so callbacks can be swapped after start(), while
 * settings_.media has to be complete before it.
 */
#include "player/video_step.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "base/debug_log.h"
#include "player/boundary_reload.h"
#include "playlist/picture_cache.h"
#include "player/slideshow_loop.h"
#include "playlist/playlist_reload.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using orvanta::testing::TempDir;

// A loop whose display is a software renderer and whose videos are played by a recorder.
class VideoStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two real picture files, so pictures go through the normal decode; the video files named in
    // the playlists are never created, because playVideo only records their paths.
    for (const char* name : {"a.bmp", "b.bmp"}) {
      SurfacePtr picture(SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGBA32));
      SDL_SaveBMP(picture.get(), dir_.file(name).c_str());
    }
    settings_.media.dir = dir_.path();
    settings_.media.qrDir = qrDir_.path();
    // Every switch to graphics mode fails here, so the tests expect the video step to carry on
    // without a console.
    settings_.console.setGraphics = [](const std::string&) -> Status { return fail("no console here"); };
    settings_.playVideo = [this](const VideoRequest& request) {
      played_.push_back(request);
      // Runs inside the "playback", which lets a test make requests at a moment when the loop is
      // blocked in the video step.
      if (onPlay_) onPlay_();
      return true;
    };
    settings_.createDisplay = [this](int width, int height) -> Result<DisplayHandles> {
      // Counted before the failure check, so failed attempts count too.
      ++created_;
      if (failCreate_) return fail("no display");
      // A software renderer draws into its surface without owning it, so the surface is kept in
      // targets_ for as long as the renderer may be used.
      targets_.emplace_back(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
      return DisplayHandles{nullptr, SDL_CreateSoftwareRenderer(targets_.back().get())};
    };
    ::unsetenv("ORVANTA_DISPLAY_PLAYBACK_SOCKET");
  }
  void TearDown() override {
    release();
    configureDebugLog(false);
  }

  // Lets the current loop give up its display before the loop is replaced or destroyed; does
  // nothing before the first start().
  void release() {
    if (!loop_) return;
    loop_->releaseDisplay(settings_.console);
  }

  // Builds a fresh loop for the playlist text and may be called several times in a test. The lists
  // of played and reported items begin empty again, but now_ and capturedAfter_ carry over.
  void start(const std::string& document, Orientation orientation = Orientation::Upright) {
    release();
    reported_.clear();
    played_.clear();
    // The file has to exist as well as the decoded playlist, because the reloader reads it again
    // when a reload is asked for.
    dir_.write("playlist.json", document);
    Playlist playlist = decodePlaylist(document).value();
    DisplayHandles display = settings_.createDisplay(200, 100).value();
    // The start-up display does not count: created_ tells how often the display was taken back
    // afterwards.
    created_ = 0;
    ::testing::internal::CaptureStderr();
    // Decode size and workers are filled in before the media is loaded and before the cache takes
    // its copy of the options, so both work with the same values.
    settings_.media.decode.screenWidth = 200;
    settings_.media.decode.screenHeight = 100;
    settings_.media.workers = &workers_;
    SlideshowMedia media = loadPlaylistTextures(display.renderer, playlist, settings_.media, orientation);
    ::testing::internal::GetCapturedStderr();
    LoopOptions loopOptions;
    loopOptions.screenWidth = 200;
    loopOptions.screenHeight = 100;
    LoopClock clock;
    clock.now = [this] { return now_; };
    // Waiting moves the fake time forward at once, so a picture shown for one second costs no real
    // second.
    clock.delay = [this](uint32_t ms) { now_ += std::chrono::milliseconds(ms); };
    clock.pollSdlEvents = [] { return false; };
    LoopHooks hooks;
    // Passes settings_ by reference at each call, which is why a callback replaced after start()
    // still takes effect.
    hooks.videoStep = [this](SlideshowLoop& loop) { runVideoStep(loop, settings_); };
    hooks.notifyPlaybackEnded = [this](const std::string&, const std::string& id, auto) { reported_.push_back(id); };
    hooks.capturePreview = [this](SDL_Renderer*, int, int) {
      // Stores how many items were reported before the capture: 1 means it was taken while the
      // second item was on screen.
      capturedAfter_.push_back(reported_.size());
      return true;
    };
    reloader_ = std::make_unique<PlaylistReloader>(ReloadSettings{dir_.file("playlist.json"), settings_.media, {}});
    cache_ = std::make_unique<PictureCache>(settings_.media);
    hooks.reloadAsked = [this] { reloader_->request(); };
    hooks.boundaryReload = [this](SlideshowLoop& loop) { return reloader_->atBoundary(loop); };
    auto tend = [this](SlideshowLoop& loop) { loop.tendPictures(*cache_); };
    hooks.preparePictures = [this, tend](SlideshowLoop& loop) {
      reloader_->poll(loop);
      tend(loop);
    };
    // Set on every start(), so a test that wants its own callback here has to install it after
    // start().
    settings_.preparePictures = tend;
    settings_.reloadPending = [this] { return reloader_->pending(); };
    loop_ = std::make_unique<SlideshowLoop>(loopOptions, display, std::move(media), orientation, requests_, clock,
                                            hooks);
  }

  // Runs passes until `count` items have been reported. After each pass the decodes it asked
  // for have finished, so a picture waits on the screen for as many passes on every machine.
  std::string runItems(size_t count) {
    ::testing::internal::CaptureStderr();
    // `count` is the total since start(), not an increment: runItems(1) followed by runItems(2)
    // runs one more item. The limit of 2000 passes and the running() check end the wait when the
    // slideshow stalls or stops.
    for (int i = 0; i < 2000 && reported_.size() < count && loop_->running(); ++i) {
      loop_->RunPass();
      waitForWorkers();
    }
    return ::testing::internal::GetCapturedStderr();
  }

  // The pool has one worker, which takes its tasks in turn: once a task queued now has run,
  // every task queued before it has finished.
  void waitForWorkers() {
    std::promise<void> reached;
    std::future<void> done = reached.get_future();
    // Capturing the promise by reference works because this function does not return before the
    // task has set it. With more than one worker an earlier task could still be running at that
    // point.
    workers_.submit([&reached] { reached.set_value(); });
    done.wait();
  }

  TempDir dir_;
  TempDir qrDir_;
  // Declared before the settings, cache and loop, which use the pool, so it is destroyed after
  // them.
  WorkerPool workers_{1, SDL_TLSCleanup};
  VideoStepSettings settings_;
  LoopRequests requests_;
  std::vector<size_t> capturedAfter_;  // for each preview capture, the items reported before it
  std::vector<VideoRequest> played_;
  std::vector<std::string> reported_;
  std::function<void()> onPlay_;
  // Declared before loop_, so the surfaces outlive the loop that draws on them.
  std::vector<SurfacePtr> targets_;
  int created_ = 0;
  // Has to stay false until start() has returned, since start() itself needs a display.
  bool failCreate_ = false;
  std::chrono::steady_clock::time_point now_{};
  std::unique_ptr<PlaylistReloader> reloader_;
  std::unique_ptr<PictureCache> cache_;
  std::unique_ptr<SlideshowLoop> loop_;
};

// The display is released for v1, stays away because v2 follows, and comes back once for the
// picture i2; hence one creation for two videos.
TEST_F(VideoStepTest, ConsecutiveVideosKeepTheDisplayReleased) {
  start(R"({"duration": 1, "items": [{"id": "i1", "fileName": "a.bmp"}, {"id": "v1", "fileName": "v1.mp4", "type": "video"},
      {"id": "v2", "fileName": "v2.mp4", "type": "video"}, {"id": "i2", "fileName": "b.bmp"}]})");
  std::string log = runItems(3);
  EXPECT_THAT(reported_, ElementsAre("i1", "v1", "v2"));
  ASSERT_EQ(played_.size(), 2u);
  EXPECT_EQ(played_[0].path, dir_.file("v1.mp4"));
  EXPECT_EQ(created_, 1);  // only after the second video
  EXPECT_TRUE(loop_->hasDisplay());
  EXPECT_EQ(loop_->currentIndex(), 3);
  EXPECT_EQ(loop_->tables().itemCount(), 4u);
  EXPECT_THAT(log, HasSubstr("🎥 Display freigegeben – starte mpv: " + dir_.file("v1.mp4") + "\n"));
  EXPECT_THAT(log, HasSubstr("🎥 mpv beendet\n"));
}

// A playlist with one video wraps round to itself, so the next item is a video each time and the
// display stays released.
TEST_F(VideoStepTest, VideoIsPlayedForTheOrientationInForce) {
  for (int turns = 0; turns < 4; ++turns) {
    const Orientation orientation = orientationFromQuarterTurns(turns).value();
    start(R"({"items": [{"id": "v", "fileName": "clip.mp4", "type": "video"}]})", orientation);
    runItems(2);
    ASSERT_EQ(played_.size(), 2u);
    EXPECT_EQ(played_[0].orientation, orientation) << turns;
    EXPECT_EQ(created_, 0) << "a single video never takes the display back";
  }
}

TEST_F(VideoStepTest, OrientationAskedForDuringAVideoTurnsItAtOnceAndTheLoopAfterIt) {
  std::vector<std::pair<Orientation, std::string>> turned;
  settings_.turnRunningVideo = [&turned](Orientation orientation, const std::string& path) {
    turned.emplace_back(orientation, path);
  };
  start(R"({"duration": 1, "items": [{"id": "v", "fileName": "promo_1.mp4", "type": "video"},
      {"id": "a", "fileName": "a.bmp"}]})");
  onPlay_ = [this] {
    loop_->requests().requestOrientation(Orientation::Clockwise90);
    // Clears itself so that only the first video triggers the request.
    onPlay_ = nullptr;
  };
  std::string log = runItems(1);
  // Turned while it played, on the asking thread, with the video's own path: the pre-rotated
  // rule is the IPC's to apply.
  EXPECT_THAT(turned, ElementsAre(std::pair(Orientation::Clockwise90, dir_.file("promo_1.mp4"))));
  // The loop itself takes the orientation at its next pass; no later request reaches the video.
  EXPECT_EQ(loop_->orientation(), Orientation::Upright);
  // The pass that played the video had already taken its requests, so the new orientation waits
  // for this one.
  loop_->RunPass();
  EXPECT_EQ(loop_->orientation(), Orientation::Clockwise90);
  loop_->requests().requestOrientation(Orientation::Clockwise180);
  EXPECT_EQ(turned.size(), 1u);
}

TEST_F(VideoStepTest, OrientationAskedForAsTheVideoStartsIsTheOneItStartsIn) {
  // preparePictures is replaced after start(), which would otherwise overwrite it.
  start(R"({"items": [{"id": "v", "fileName": "clip.mp4", "type": "video"}]})");
  // Asked for after the pass took its requests, while the display is being released.
  settings_.preparePictures = [](SlideshowLoop& loop) {
    loop.requests().requestOrientation(Orientation::Clockwise180);
  };
  runItems(1);
  ASSERT_FALSE(played_.empty());
  EXPECT_EQ(played_[0].orientation, Orientation::Clockwise180);
}

// The request arrives while no display exists. It has to stay pending through the video and be
// served exactly once, while picture "a" is on screen and only "v" has been reported.
TEST_F(VideoStepTest, CaptureAskedForDuringAVideoWaitsForTheFirstPictureAfterIt) {
  start(R"({"duration": 1, "items": [{"id": "v", "fileName": "v.mp4", "type": "video"},
      {"id": "a", "fileName": "a.bmp"}]})");
  onPlay_ = [this] {
    loop_->requests().requestPreviewCapture();
    onPlay_ = nullptr;
  };
  runItems(1);
  EXPECT_TRUE(capturedAfter_.empty());
  runItems(2);
  ASSERT_FALSE(capturedAfter_.empty());
  EXPECT_EQ(capturedAfter_[0], 1u) << "the first picture after the video";
  EXPECT_EQ(capturedAfter_.size(), 1u);
}

// gone.png does not exist and is left out, so v.mp4 is the first entry but keeps playlist position
// 1 and gets qr-item-1.png. An id takes the place of the position, and without a qrCode the path
// is empty.
TEST_F(VideoStepTest, QrFileIsFoundByThePlaylistPosition) {
  start(R"({"items": [{"fileName": "gone.png"}, {"fileName": "v.mp4", "type": "video", "qrCode": "x"},
      {"id": "named", "fileName": "w.mp4", "type": "video", "qrCode": "y"}, {"fileName": "u.mp4", "type": "video"}]})");
  runItems(3);
  ASSERT_EQ(played_.size(), 3u);
  EXPECT_EQ(played_[0].qrPngPath, qrDir_.file("qr-item-1.png"));
  EXPECT_EQ(played_[1].qrPngPath, qrDir_.file("qr-named.png"));
  EXPECT_EQ(played_[2].qrPngPath, "");
}

// v2 would normally follow without a display. The pending reload makes the step take the display
// back after v1 instead, so the new playlist starts with n1 and v2 is never played.
TEST_F(VideoStepTest, ReloadDuringAVideoTakesEffectAfterIt) {
  start(R"({"duration": 1, "items": [{"id": "v1", "fileName": "v1.mp4", "type": "video"},
      {"id": "v2", "fileName": "v2.mp4", "type": "video"}]})");
  onPlay_ = [this] {
    dir_.write("playlist.json", R"({"duration": 1, "items": [{"id": "n1", "fileName": "b.bmp"}]})");
    loop_->requests().requestPlaylistReload();
    onPlay_ = nullptr;
  };
  std::string log = runItems(2);
  EXPECT_THAT(reported_, ElementsAre("v1", "n1"));
  EXPECT_EQ(played_.size(), 1u);
  EXPECT_THAT(log, HasSubstr("📋 Playlist-Metadaten neu geladen (ohne Texturen): 1 Items\n"));
  EXPECT_EQ(created_, 1);
  EXPECT_EQ(loop_->tables().entries[0].id, "n1");
}

TEST_F(VideoStepTest, PicturesComeBackAfterAVideoWithoutANewDecode) {
  TempDir logDir;
  configureDebugLog(true, logDir.file("debug.log"));
  start(R"({"duration": 1, "items": [{"id": "a", "fileName": "a.bmp"}, {"id": "v", "fileName": "v.mp4", "type": "video"},
      {"id": "b", "fileName": "b.bmp"}]})");
  // Its length marks where the start-up decodes end in the log; the search below begins there, so
  // only a decode made later fails the test.
  std::string decodedAtStart = orvanta::testing::slurp(logDir.file("debug.log"));
  runItems(3);
  EXPECT_THAT(reported_, ElementsAre("a", "v", "b"));
  const MediaEntry& b = loop_->tables().entries[2];
  EXPECT_NE(b.texture, nullptr) << "drawn from the pixels kept through the video";
  std::string log = orvanta::testing::slurp(logDir.file("debug.log"));
  EXPECT_EQ(log.find("Bild dekodiert", decodedAtStart.size()), std::string::npos) << log;
  EXPECT_THAT(log, HasSubstr("Nach Video-Reload: textures=3, images=3, videos=3"));
}

TEST_F(VideoStepTest, PictureThatVanishedIsSkippedWhenItsPixelsWereNotKept) {
  // Set before start(), because the cache copies the options. With a budget of 0 no pixels are
  // granted beyond what an upload needs, while the next two pictures still get textures.
  settings_.media.budgets = {.pixelBytes = 0, .textureBytes = 0};
  start(R"({"duration": 1, "items": [{"id": "v", "fileName": "v.mp4", "type": "video"},
      {"id": "a", "fileName": "a.bmp"}, {"id": "b", "fileName": "b.bmp"}]})");
  // Gone after start-up: the video lets the textures go, nothing keeps the pixels, and the
  // decode asked for while the video plays finds no file.
  std::filesystem::remove(dir_.file("a.bmp"));
  std::string log = runItems(2);
  EXPECT_THAT(reported_, ElementsAre("v", "b"));
  EXPECT_THAT(log, HasSubstr("⚠️ Bild konnte nicht geladen werden: " + dir_.file("a.bmp") + "\n"));
  EXPECT_TRUE(loop_->running());
}

TEST_F(VideoStepTest, FailureToTakeTheDisplayBackEndsTheSlideshow) {
  start(R"({"items": [{"fileName": "v.mp4", "type": "video"}, {"fileName": "a.bmp"}]})");
  // Set after start(), so only the attempt to take the display back after the video fails.
  failCreate_ = true;
  std::string log = runItems(1);
  EXPECT_THAT(log, HasSubstr("❌ Display wiederherstellen fehlgeschlagen: no display\n"));
  EXPECT_FALSE(loop_->running());
}

// A video the player could not play still lets the loop advance, but leaves no report, so
// runItems(2) has to go on to the picture.
TEST_F(VideoStepTest, OnlyAVideoThatPlayedIsReported) {
  TempDir logDir;
  configureDebugLog(true, logDir.file("debug.log"));
  start(R"({"duration": 1, "items": [{"id": "bad", "fileName": "bad.mp4", "type": "video"},
      {"id": "good", "fileName": "good.mp4", "type": "video"}, {"id": "a", "fileName": "a.bmp"}]})");
  settings_.playVideo = [this](const VideoRequest& request) {
    played_.push_back(request);
    return request.path.ends_with("good.mp4");
  };
  runItems(2);
  EXPECT_THAT(reported_, ElementsAre("good", "a"));
  EXPECT_EQ(played_.size(), 2u);
  EXPECT_THAT(orvanta::testing::slurp(logDir.file("debug.log")),
              HasSubstr("playback: Video nicht abgespielt – kein media_played (fileId=bad)"));
}

// With 5 seconds of display time the lead begins at 5 - 2 = 3.0, so 2.9 is still too early. With 1
// second it would begin at -1 and is raised to 0, so the look-ahead starts at once.
TEST_F(VideoStepTest, LookAheadStartsTwoSecondsBeforeTheEnd) {
  start(R"({"duration": 5, "items": [{"fileName": "a.bmp"}, {"fileName": "v.mp4", "type": "video"}]})");
  lookAheadForVideo(*loop_, 2.9, dir_.path());
  EXPECT_EQ(loop_->prefetchedIndex(), -1);
  lookAheadForVideo(*loop_, 3.0, dir_.path());
  EXPECT_EQ(loop_->prefetchedIndex(), 1);

  // A new loop, so the prefetched index is back at -1 before the second case.
  start(R"({"duration": 1, "items": [{"fileName": "a.bmp"}, {"fileName": "v.mp4", "type": "video"}]})");
  lookAheadForVideo(*loop_, 0, dir_.path());  // lead raised to 0
  EXPECT_EQ(loop_->prefetchedIndex(), 1);
}

}  // namespace
}  // namespace orvanta
