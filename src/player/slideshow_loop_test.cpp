/*
 * Drives a SlideshowLoop one pass at a time, with a software renderer drawing into memory and a
 * clock that moves when a test sets it, then checks the pixels, indices, reports and frame
 * generations that come out. The base fixture fills the loop's clock and hooks with lambdas over
 * its own members, so a test steers the loop by changing those members between passes and reads
 * the results back from them. Tests of videos drawn by the loop add a fake source, whose clips the
 * test moves from phase to phase by hand. The common order is to build the tables, set the members
 * that are read at start, call start, then run passes.
 */
#include "player/slideshow_loop.h"

#include <SDL2/SDL.h>

#include <map>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/notify_listener.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace orvanta {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// Alpha is left out, so comparisons see the red, green and blue that ended up in the target and
// nothing else.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print colours in failure
// messages; without it a mismatch would show raw bytes.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A loop drawing with SDL's software renderer into a surface, with a hand-moved clock.
class LoopTest : public ::testing::Test {
 protected:
  // Two to one, so that a 4 x 2 or 2 x 1 picture fills the screen upright while a quarter turn
  // leaves black at its sides. The expected positions in the tests rest on these two numbers.
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 100;

  void SetUp() override {
    // RGBA32 means the byte order R, G, B, A in memory on any platform, which is what lets pixel()
    // read the channels as bytes 0, 1 and 2.
    target_.reset(SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32));
    // The renderer draws straight into the surface's memory, so the surface has to outlive it; it
    // is freed after TearDown, with the fixture.
    renderer_ = SDL_CreateSoftwareRenderer(target_.get());
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    ::unsetenv("ORVANTA_DISPLAY_PLAYBACK_SOCKET");
  }
  void TearDown() override {
    // The loop goes before the renderer, because its tables own textures that were made by that
    // renderer.
    loop_.reset();
    SDL_DestroyRenderer(renderer_);
  }

  // One opaque colour over the whole texture, so scaling cannot change the colour read at a point
  // inside the picture. The texture belongs to renderer_, so SetUp must have run.
  TexturePtr solid(int w, int h, Rgb c) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g),
                                               static_cast<Uint8>(c.b), 255));
    return TexturePtr(SDL_CreateTextureFromSurface(renderer_, s.get()));
  }

  // Appends one entry to every table.
  void addItem(SlideshowMedia& media, TexturePtr texture, ImageSize size, int64_t duration, std::string id,
               std::string type = "image", TexturePtr qr = nullptr) {
    MediaEntry entry;
    // Anything but the exact word "video" becomes a picture.
    entry.kind = type == "video" ? MediaKind::Video : MediaKind::Image;
    entry.texture = std::move(texture);
    entry.qrTexture = std::move(qr);
    // Videos get this ending too: an item "v1" is "v1.png", the name under which the fake video
    // source looks up its colour and files its clip.
    entry.fileName = id + ".png";
    entry.id = id;
    entry.size = size;
    entry.duration = duration;
    // Taken before the push, so it equals the entry's index in the list.
    entry.position = media.entries.size();
    media.entries.push_back(std::move(entry));
  }

  // Replaces any loop started before. The notifier, the video source, the video step and
  // withoutRenderer_ are read here once, so a test sets them beforehand. The quit flag, the
  // capture flag and the pump, delay and serial functions are looked up at the moment of each
  // call, so they can change between passes.
  void start(SlideshowMedia media, Orientation orientation = Orientation::Upright, LoopOptions options = {}) {
    options.screenWidth = kWidth;
    options.screenHeight = kHeight;
    LoopClock clock;
    clock.now = [this] { return now_; };
    clock.wallNow = [] { return std::chrono::system_clock::time_point(1741940813s); };
    // Does not sleep unless a test installs a hook, so passes follow each other at once however
    // much time the test's clock skips.
    clock.delay = [this](uint32_t) {
      if (delayHook_) delayHook_();
    };
    clock.pollSdlEvents = [this] { return quit_; };
    LoopHooks hooks;
    // Socket path and id are joined with a bar. With no socket variable set the part before the
    // bar is empty, so an item "a" is recorded as "|a".
    hooks.notifyPlaybackEnded = [this](const std::string& socket, const std::string& id,
                                       std::chrono::system_clock::time_point) { reports_.push_back(socket + "|" + id); };
    hooks.pumpFrame = [this](SDL_Renderer*, Orientation, std::uint64_t generation, ScreenContents contents,
                             const std::function<void()>& drawAgain) {
      ++pumped_;
      generations_.push_back(generation);
      contents_.push_back(contents);
      // The function belongs to the caller of the hook, so the pointer is kept just for the length
      // of pumpHook_ and cleared afterwards; drawnAgain() may be called only from in there.
      drawAgain_ = &drawAgain;
      if (pumpHook_) pumpHook_();
      drawAgain_ = nullptr;
    };
    hooks.textureSerials = [this](SDL_Texture* texture) {
      return textureSerials_ ? textureSerials_(texture) : textureSerial(texture);
    };
    hooks.capturePreview = [this](SDL_Renderer*, int, int) {
      // False tells the loop that nothing was written, so its request has to stay pending for a
      // later frame.
      if (captureBusy_) return false;
      ++captured_;
      return true;
    };
    hooks.serviceNotifier = notifier_;
    hooks.drawnVideos = drawnVideos_;
    if (videoStep_) hooks.videoStep = videoStep_;
    // The window is null, as the renderer needs none. A null renderer as well is how a test starts
    // a loop that has no display.
    loop_ = std::make_unique<SlideshowLoop>(options, DisplayHandles{nullptr, withoutRenderer_ ? nullptr : renderer_},
                                            std::move(media), orientation, requests_, clock, hooks);
  }

  // The frame as the pump's `drawAgain` draws it, over a screen painted magenta first.
  std::vector<Uint8> drawnAgain() const {
    // Magenta is in none of the test pictures, so an area that drawAgain fails to cover shows up
    // as a pixel difference instead of passing with what was there before.
    SDL_SetRenderDrawColor(renderer_, 255, 0, 255, 255);
    SDL_RenderClear(renderer_);
    (*drawAgain_)();
    const auto* bytes = static_cast<const Uint8*>(target_->pixels);
    return {bytes, bytes + static_cast<ptrdiff_t>(target_->pitch) * kHeight};
  }

  // Four bytes per pixel, rows a pitch apart: with a pitch of 800, pixel(5, 50) starts at byte 50
  // * 800 + 5 * 4 = 40020. Coordinates are not checked and must lie on the screen.
  Rgb pixel(int x, int y) const {
    const auto* p = static_cast<const Uint8*>(target_->pixels) + y * target_->pitch + x * 4;
    return {p[0], p[1], p[2]};
  }

  // Runs one pass at `seconds` after the item began.
  void passAt(double seconds) {
    // Counted from base_, not from the previous pass. The loop restarts an item's time when it
    // changes items, so a test that wants seconds within the new item sets base_ to now_ first.
    now_ = base_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // A failed assertion here leaves passAt, not the test, which goes on with its next line.
    ASSERT_TRUE(loop_->RunPass());
  }

  SurfacePtr target_;
  SDL_Renderer* renderer_ = nullptr;
  std::chrono::steady_clock::time_point base_{};
  std::chrono::steady_clock::time_point now_{};
  bool quit_ = false;
  bool withoutRenderer_ = false;
  // The loop keeps a reference to this, so it is declared ahead of loop_ and shared by the loops a
  // test starts one after another.
  LoopRequests requests_;
  std::vector<std::string> reports_;
  int pumped_ = 0;
  int captured_ = 0;
  bool captureBusy_ = false;  // a capture still in flight: the hook serves nothing
  std::function<void()> pumpHook_;
  std::vector<std::uint64_t> generations_;  // of every frame pumped
  std::vector<ScreenContents> contents_;    // and what the screen held then
  const std::function<void()>* drawAgain_ = nullptr;  // while the pump hook runs
  TextureSerials textureSerials_;  // empty: the real serials
  std::function<void()> delayHook_;  // the wait after each present
  ServiceNotifier* notifier_ = nullptr;
  DrawnVideoSource* drawnVideos_ = nullptr;
  std::function<void(SlideshowLoop&)> videoStep_;
  std::unique_ptr<SlideshowLoop> loop_;
};

// The orientation of `turns` quarter turns, 0 to 3.
Orientation turned(int turns) { return orientationFromQuarterTurns(turns).value(); }

// Channels are either 0 or 255, which makes a blend easy to read: in a fade from red to blue, red
// is the old picture's weight and blue the new one's.
const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

TEST_F(LoopTest, AdvanceWalksTheListCyclically) {
  SlideshowMedia media;
  for (int i = 0; i < 3; ++i) addItem(media, solid(2, 2, kRed), {2, 2}, 5, "id" + std::to_string(i));
  start(std::move(media));
  std::vector<std::pair<int, int>> seen;
  for (int i = 0; i < 4; ++i) {
    // Noted before the step, so the first pair is the state right after construction.
    seen.emplace_back(loop_->currentIndex(), loop_->nextIndex());
    loop_->advanceItem();
  }
  EXPECT_THAT(seen, ::testing::ElementsAre(std::pair(0, 1), std::pair(1, 2), std::pair(2, 0), std::pair(0, 1)));

  // A new list starts at its first item.
  loop_->advanceItem();
  // Five advances from item 0 of three end at index 2, which a list of two does not have, so
  // keeping the old index would point past the new tables.
  SlideshowMedia two;
  for (int i = 0; i < 2; ++i) addItem(two, solid(2, 2, kRed), {2, 2}, 5, "n" + std::to_string(i));
  loop_->startNewList(std::move(two));
  EXPECT_EQ(loop_->currentIndex(), 0);
  EXPECT_EQ(loop_->nextIndex(), 1);
}

TEST_F(LoopTest, SingleItemAndEmptyList) {
  SlideshowMedia one;
  addItem(one, solid(2, 2, kRed), {2, 2}, 0, "only");
  start(std::move(one));
  // With one item, the item after it is itself.
  EXPECT_EQ(loop_->nextIndex(), 0);
  passAt(0);  // display time 0: reported and shown again in the first pass
  EXPECT_THAT(reports_, ::testing::ElementsAre("|only"));
  EXPECT_EQ(loop_->currentIndex(), 0);
  EXPECT_TRUE(loop_->running());

  start(SlideshowMedia{});
  ::testing::internal::CaptureStderr();
  loop_->advanceItem();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("⚠️  Playlist leer nach Item-Wechsel – beende Slideshow\n"));
  EXPECT_FALSE(loop_->running());
  // A loop that has ended refuses further passes.
  EXPECT_FALSE(loop_->RunPass());
}

TEST_F(LoopTest, PictureLandsInItsRectForEveryOrientation) {
  // A 4 x 2 picture on a 200 x 100 screen: straight it fills the screen; turned a quarter it
  // is 50 wide and 100 high in the middle.
  for (int turns = 0; turns < 4; ++turns) {
    SlideshowMedia media;
    addItem(media, solid(4, 2, kRed), {4, 2}, 10, "p");
    start(std::move(media), turned(turns));
    passAt(1);
    // Turned a quarter, the picture spans x from (200 - 50) / 2 = 75 to 125. So x = 70 lies just
    // outside it and x = 80 just inside, while y = 2 shows that it reaches the full height.
    bool quarter = turns % 2 == 1;
    EXPECT_EQ(pixel(100, 50), kRed) << turns;
    EXPECT_EQ(pixel(100, 2), kRed) << turns;
    EXPECT_EQ(pixel(5, 50), quarter ? kBlack : kRed) << turns;
    EXPECT_EQ(pixel(70, 50), quarter ? kBlack : kRed) << turns;
    EXPECT_EQ(pixel(80, 50), kRed) << turns;
  }
}

TEST_F(LoopTest, TestModeColourFollowsTheSeconds) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kBlue), {2, 2}, 10, "p", "image", solid(2, 2, kWhite));
  addItem(media, solid(2, 2, kBlue), {2, 2}, 10, "q");
  LoopOptions options;
  options.testMode = TestMode::On;
  start(std::move(media), Orientation::Upright, options);
  QrSquare square = qrSquareFor(Orientation::Upright, kWidth, kHeight);
  struct Case {
    double t;
    // The colour changes every two seconds, red first: 3.5 / 2 rounds down to 1, odd, hence green,
    // and 8 / 2 = 4 is red again. The blue picture is covered throughout.
    Rgb want;
  } cases[] = {{0, kRed}, {1.9, kRed}, {2, kGreen}, {3.5, kGreen}, {4, kRed}, {6.2, kGreen}, {8, kRed}};
  for (const auto& c : cases) {
    passAt(c.t);
    EXPECT_EQ(pixel(10, 10), c.want) << c.t;
    EXPECT_EQ(pixel(square.x + 1, square.y + 1), kWhite) << "QR stays visible at " << c.t;
  }
  passAt(10);  // the item ends; the next one starts red again
  EXPECT_EQ(loop_->currentIndex(), 1);
  base_ = now_;
  passAt(0.5);
  // Had the colour gone on from the first item, 10.5 s would fall in the sixth two-second span,
  // which is green; red shows that the count starts over with the item.
  EXPECT_EQ(pixel(10, 10), kRed);
}

TEST_F(LoopTest, QrSquareIsDrawnInTheOrientationsCorner) {
  for (int turns = 0; turns < 4; ++turns) {
    SlideshowMedia media;
    addItem(media, solid(4, 2, kRed), {4, 2}, 10, "p", "image", solid(4, 4, kBlue));
    start(std::move(media), turned(turns));
    passAt(1);
    QrSquare square = qrSquareFor(turned(turns), kWidth, kHeight);
    EXPECT_EQ(pixel(square.x + square.side / 2, square.y + square.side / 2), kBlue) << turns;
    // One pixel past the right edge of the square there is picture or background, never the code's
    // blue, so this pins the width as well as the place.
    EXPECT_NE(pixel(square.x + square.side + 1, square.y + square.side / 2), kBlue) << turns;
  }
}

TEST_F(LoopTest, OrientationAskedForIsTakenAtTheNextPassAndACaptureWaitsForIt) {
  SlideshowMedia media;
  addItem(media, solid(4, 2, kRed), {4, 2}, 10, "p", "image", solid(4, 4, kBlue));
  start(std::move(media));
  passAt(0.5);
  EXPECT_EQ(captured_, 0) << "nothing asked for";
  loop_->requests().requestPreviewCapture();
  passAt(1);
  EXPECT_EQ(captured_, 1);
  EXPECT_EQ(pixel(5, 50), kRed);

  // A turn asked for while a frame is drawn: that frame is not captured, since it shows the old turn.
  loop_->requests().requestPreviewCapture();
  // The pump runs inside the pass, after the requests were taken and before the capture is served.
  // The turn therefore arrives too late for this frame but early enough to hold the capture back.
  pumpHook_ = [this] { loop_->requests().requestOrientation(Orientation::Clockwise90); };
  ::testing::internal::CaptureStderr();
  passAt(2);
  pumpHook_ = nullptr;
  EXPECT_EQ(captured_, 1);
  // The pass keeps the orientation it began with; a request posted halfway through changes nothing
  // until the next one.
  EXPECT_EQ(loop_->orientation(), Orientation::Upright);

  passAt(3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("🔄 Display-Rotation geändert: 0 -> 1 (Winkel: 270°)\n"));
  EXPECT_EQ(loop_->orientation(), Orientation::Clockwise90);
  // The same pass first applies the turn and then serves the capture that had been waiting, so the
  // file shows the new orientation.
  EXPECT_EQ(captured_, 2);
  EXPECT_EQ(pixel(5, 50), kBlack);
  EXPECT_EQ(pixel(100, 50), kRed);
  QrSquare square = qrSquareFor(Orientation::Clockwise90, kWidth, kHeight);
  EXPECT_EQ(pixel(square.x + square.side / 2, square.y + square.side / 2), kBlue) << "the QR code moved along";
}

TEST_F(LoopTest, CaptureAskedForTwiceIsOneAndWaitsWhileOneIsInFlight) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 10, "p");
  start(std::move(media));
  loop_->requests().requestPreviewCapture();
  loop_->requests().requestPreviewCapture();
  captureBusy_ = true;
  passAt(1);
  passAt(2);
  EXPECT_EQ(captured_, 0);
  captureBusy_ = false;
  // The first pass in which the hook accepts serves the request and clears it. The pass after it
  // must not capture again, which also shows that the two requests were merged into one.
  passAt(3);
  passAt(4);
  EXPECT_EQ(captured_, 1);
}

TEST_F(LoopTest, CrossFadeBlendsInDuringTheLastSeconds) {
  LoopOptions options;
  options.fade = LoopOptions::Fade::On;
  options.fadeDurationSeconds = 2;
  SlideshowMedia media;
  addItem(media, solid(2, 1, kRed), {2, 1}, 10, "a");
  addItem(media, solid(2, 1, kBlue), {2, 1}, 10, "b");
  start(std::move(media), Orientation::Upright, options);

  passAt(5);
  EXPECT_EQ(pixel(100, 50), kRed);
  passAt(9);  // halfway through the fade
  Rgb mid = pixel(100, 50);
  // The fade starts at 10 - 2 = 8 s, so at 9 s the next picture has half of 255, about 127, and
  // the red below keeps the other 128. The tolerance leaves room for rounding in the blend.
  EXPECT_NEAR(mid.b, 127, 3);
  EXPECT_NEAR(mid.r, 128, 3);
  passAt(9.99);
  // 1.99 of 2 seconds gives an opacity of about 253, nearly the full blue.
  EXPECT_GT(pixel(100, 50).b, 245);
  passAt(10);  // item ends: reported, then the blue picture alone
  EXPECT_EQ(loop_->currentIndex(), 1);
  base_ = now_;
  passAt(0.1);
  EXPECT_EQ(pixel(100, 50), kBlue);
}

TEST_F(LoopTest, NoFadeWithoutDurationOrBeforeAVideo) {
  // A length of zero or less counts as no fade even with the option on, so there is no division by
  // it to worry about in the expected colours.
  for (int64_t fadeDuration : {0, -1}) {
    LoopOptions options;
    options.fade = LoopOptions::Fade::On;
    options.fadeDurationSeconds = fadeDuration;
    SlideshowMedia media;
    addItem(media, solid(2, 1, kRed), {2, 1}, 10, "a");
    addItem(media, solid(2, 1, kBlue), {2, 1}, 10, "b");
    start(std::move(media), Orientation::Upright, options);
    passAt(9.9);
    EXPECT_EQ(pixel(100, 50), kRed) << fadeDuration;
  }
  LoopOptions options;
  options.fade = LoopOptions::Fade::On;
  SlideshowMedia media;
  addItem(media, solid(2, 1, kRed), {2, 1}, 10, "a");
  // The entry carries a blue texture, so a fade into it would have something to draw. No video
  // source is set, so this video is meant for the video step and the picture must stay pure red.
  addItem(media, solid(2, 1, kBlue), {1920, 1080}, 0, "v", "video");
  start(std::move(media), Orientation::Upright, options);
  passAt(9.9);
  EXPECT_EQ(pixel(100, 50), kRed);
}

TEST_F(LoopTest, EndOfItemReportsAndLogs) {
  SlideshowMedia media;
  // An empty id takes the other log message, while the hook is still called and records an empty
  // id.
  addItem(media, solid(2, 2, kRed), {2, 2}, 3, "");
  addItem(media, solid(2, 2, kRed), {2, 2}, 3, "file-7");
  start(std::move(media));

  ::testing::internal::CaptureStderr();
  passAt(2.9);
  EXPECT_TRUE(reports_.empty());
  passAt(3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("playback: Bild zu Ende, aber keine fileId (Playlist-Item ohne id) – media_played wird nicht gemeldet\n"));

  // Without the socket variable an item with an id ends silently.
  base_ = now_;
  ::testing::internal::CaptureStderr();
  passAt(3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::setenv("ORVANTA_DISPLAY_PLAYBACK_SOCKET", "/run/agent.sock", 1);
  // The variable was set while the loop was already running and the next report is expected to
  // carry it, so it has to be read when an item ends and not at start-up.
  base_ = now_;
  passAt(3);  // item 0 again, no id
  base_ = now_;
  ::testing::internal::CaptureStderr();
  passAt(3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("playback: Bild zu Ende → sende media_played an Agent (fileId=file-7)\n"));
  ::unsetenv("ORVANTA_DISPLAY_PLAYBACK_SOCKET");
  // Two rounds over two items, the first without the socket variable and the second with it.
  EXPECT_THAT(reports_, ::testing::ElementsAre("|", "|file-7", "/run/agent.sock|", "/run/agent.sock|file-7"));
  // The pass at 2.9 s and the four that end an item: a pass in which an item ends still hands its
  // frame over.
  EXPECT_EQ(pumped_, 5);
}

TEST_F(LoopTest, QuitFinishesThePassAndShutdownStopsAtTheHead) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 10, "a");
  start(std::move(media));
  quit_ = true;
  passAt(1);
  EXPECT_EQ(pumped_, 1);  // the frame of that pass was still finished
  EXPECT_FALSE(loop_->RunPass());

  start([&] {
    SlideshowMedia m;
    addItem(m, solid(2, 2, kRed), {2, 2}, 10, "a");
    return m;
  }());
  // Cleared so that nothing but the posted shutdown can end this second loop.
  quit_ = false;
  requests_.requestShutdown();
  EXPECT_FALSE(loop_->RunPass());
}

TEST_F(LoopTest, NoRendererEndsTheLoop) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 10, "a");
  withoutRenderer_ = true;
  start(std::move(media));
  ::testing::internal::CaptureStderr();
  // passAt expects true even from the pass in which the loop gives up, so the end is read from
  // running() below.
  passAt(1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("❌ Kein SDL-Renderer für Bild-Item – beende Slideshow\n"));
  EXPECT_FALSE(loop_->running());
}

TEST_F(LoopTest, InstallRecomputesRectsForTheNewTables) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 10, "a");
  start(std::move(media), Orientation::Clockwise90);
  SlideshowMedia replacement;
  addItem(replacement, solid(4, 2, kBlue), {4, 2}, 10, "x");
  addItem(replacement, solid(4, 2, kBlue), {200, 100}, 10, "y");
  loop_->startNewList(std::move(replacement));
  auto snapshot = loop_->snapshot();
  ASSERT_EQ(snapshot.rects->size(), 2u);
  // The rectangle is the one before turning: 100 x 50, which a quarter turn makes 50 x 100, the
  // full height. The old list's square picture would have given equal sides, so this must come
  // from the new tables.
  EXPECT_EQ((*snapshot.rects)[0].w, 100);
  EXPECT_EQ((*snapshot.rects)[0].h, 50);
  EXPECT_EQ(loop_->tables().itemCount(), 2u);
}

// Every pass of `steps` either changes the frame or not; the generation moves on exactly with
// the changes, and a frame drawn again at the same generation has the same pixels.
struct FrameStep {
  // Names the step in failure messages.
  std::string what;
  // Runs one or more passes; `changes` speaks of the last pass compared with the one just before
  // it.
  std::function<void()> step;
  bool changes;
};

TEST_F(LoopTest, TheFrameGenerationMovesOnWithEveryChangeOfTheFrameAndOnlyThen) {
  LoopOptions options;
  options.fade = LoopOptions::Fade::On;
  options.fadeDurationSeconds = 1;
  SlideshowMedia media;
  addItem(media, solid(4, 2, kRed), {4, 2}, 10, "a", "image", solid(4, 4, kWhite));
  addItem(media, solid(4, 2, kBlue), {4, 2}, 10, "b");
  // Raw addresses, taken before the tables are moved into the loop. Moving the entries hands
  // ownership over but leaves the textures where they are, so the addresses stay valid as keys.
  SDL_Texture* first = media.entries[0].texture.get();
  SDL_Texture* qr = media.entries[0].qrTexture.get();
  SDL_Texture* second = media.entries[1].texture.get();
  // Textures made again in the place of others, as the picture cache makes them: told through
  // their serials.
  std::map<SDL_Texture*, std::uint64_t> remade;
  // Looks into the map at each call, so a step can give a texture a new serial just by adding an
  // entry, with no change to its address or pixels.
  textureSerials_ = [&](SDL_Texture* texture) {
    auto found = remade.find(texture);
    return found != remade.end() ? found->second : textureSerial(texture);
  };
  std::vector<std::vector<Uint8>> pixels;
  // Runs once for each pumped frame, just after its generation was recorded, so both vectors keep
  // the same indices.
  pumpHook_ = [&] { pixels.push_back(drawnAgain()); };
  start(std::move(media), Orientation::Upright, options);
  passAt(1);

  // The steps build on each other and must stay in this order. A fade of 1 s on a 10 s item starts
  // at 9 s: 8.99 still shows the plain picture, 9.1 is the first blend, and 9.5 run twice gives
  // the same opacity and so the same generation.
  const std::vector<FrameStep> steps = {
      {"the same picture a second later", [&] { passAt(2); }, false},
      {"the QR texture made again", [&] { remade[qr] = 1'000'001; passAt(2.5); }, true},
      {"the picture's texture made again", [&] { remade[first] = 1'000'002; passAt(3); }, true},
      {"a turn", [&] { loop_->requests().requestOrientation(Orientation::Clockwise180); passAt(3.5); }, true},
      {"the window made again after a video",
       [&] {
         // The maker hands back the same renderer, so the frame's content is unchanged. The
         // generation has to move on all the same, because taking the display back counts as a
         // change.
         ASSERT_TRUE(loop_->takeDisplayBack([this](int, int) -> Result<DisplayHandles> {
           return DisplayHandles{nullptr, renderer_};
         }));
         passAt(4);
       },
       true},
      {"nothing", [&] { passAt(8.99); }, false},
      {"the fade begins", [&] { passAt(9.1); }, true},
      {"the fade moves on", [&] { passAt(9.5); }, true},
      {"the same fade step", [&] { passAt(9.5); }, false},
      {"the next picture's texture made again", [&] { remade[second] = 1'000'003; passAt(9.5); }, true},
      {"the next item", [&] { passAt(10); base_ = now_; passAt(0.5); }, true},
      {"the next item a second later", [&] { passAt(1.5); }, false},
  };
  for (const FrameStep& step : steps) {
    const std::size_t before = generations_.size();
    step.step();
    // A step that ran no pass would otherwise compare two old frames.
    ASSERT_GT(generations_.size(), before) << step.what;
    const std::size_t last = generations_.size() - 1;
    EXPECT_EQ(generations_[last] != generations_[last - 1], step.changes) << step.what;
    if (!step.changes) {
      EXPECT_EQ(pixels[last], pixels[last - 1]) << step.what << ": the same generation drew other pixels";
    }
  }
  // Whatever the steps did: pixels that differ from the frame before always came with a new generation.
  for (std::size_t i = 1; i < generations_.size(); ++i) {
    // Checked in one direction only: a new generation with equal pixels is allowed, as after the
    // display was taken back, but changed pixels under an old generation are not.
    if (pixels[i] != pixels[i - 1]) {
      EXPECT_NE(generations_[i], generations_[i - 1]) << "pass " << i;
    }
  }
}

TEST_F(LoopTest, ANewListMovesTheGenerationOnEvenWhenItsTexturesLookTheSame) {
  // Texture addresses come back after a reload; here every texture has one identity.
  textureSerials_ = [](SDL_Texture* texture) -> std::uint64_t { return texture != nullptr ? 7 : 0; };
  SlideshowMedia media;
  addItem(media, solid(4, 2, kRed), {4, 2}, 10, "a");
  start(std::move(media));
  passAt(1);
  passAt(2);
  ASSERT_EQ(generations_[0], generations_[1]);
  // Same size, same index and, through the function above, same serial as the old item: nothing
  // but the new list itself can tell the two frames apart.
  SlideshowMedia reloaded;
  addItem(reloaded, solid(4, 2, kGreen), {4, 2}, 10, "b");
  loop_->startNewList(std::move(reloaded));
  passAt(2);
  EXPECT_NE(generations_[2], generations_[1]);
  EXPECT_EQ(pixel(100, 50), kGreen);
}

TEST_F(LoopTest, TestModesColourSwitchMovesTheGenerationOn) {
  SlideshowMedia media;
  addItem(media, solid(2, 2, kBlue), {2, 2}, 10, "p");
  LoopOptions options;
  options.testMode = TestMode::On;
  start(std::move(media), Orientation::Upright, options);
  for (double t : {0.0, 0.5, 1.9, 2.0, 3.9, 4.0}) passAt(t);
  // Red up to 2 s, green up to 4 s, then red again. The return to red gets a number of its own, 3,
  // and not the 1 it had before.
  EXPECT_THAT(generations_, ElementsAre(1, 1, 1, 2, 2, 3));
}

// A service manager listening on NOTIFY_SOCKET, and a notifier that wants a keep-alive at least
// every 50 ms while the loop runs.
struct WatchedService {
  // Runs after the members are built, the notifier included, so the notifier has to look the
  // variable up when it sends and not when it is made.
  WatchedService() { env.set("NOTIFY_SOCKET", manager.path()); }
  // Declared before the listener, whose socket path lies in this directory.
  orvanta::testing::TempDir dir;
  orvanta::testing::NotifyListener manager{dir.file("notify")};
  orvanta::testing::ScopedEnv env;
  ServiceNotifier notifier{{.notify = true, .watchdogPeriod = 300ms}};
};

TEST_F(LoopTest, TellsTheServiceManagerReadyAfterTheFirstFrameAndFeedsItOnlyFromTheLoop) {
  WatchedService service;
  orvanta::testing::NotifyListener& manager = service.manager;
  notifier_ = &service.notifier;
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 5, "a");
  start(std::move(media));
  EXPECT_THAT(manager.receive(100ms), IsEmpty()) << "nothing before the first frame";

  // The test's clock stands still through the twenty passes below, so real time has to pass here:
  // 20 * 10 ms = 200 ms, several of the notifier's intervals.
  delayHook_ = [] { std::this_thread::sleep_for(10ms); };
  passAt(0);
  // Exactly one message: the first pass reports readiness and does not feed the watchdog as well.
  EXPECT_THAT(manager.receive(100ms), ElementsAre("READY=1"));
  for (int i = 0; i < 20; ++i) passAt(0.1);
  std::vector<std::string> running = manager.receive(100ms);
  EXPECT_THAT(running, Contains("WATCHDOG=1"));
  EXPECT_THAT(running, Not(Contains("READY=1"))) << "READY only once";

  // The loop's wait holds the main thread: nothing else feeds the watchdog meanwhile.
  std::vector<std::string> whileHeld;
  delayHook_ = [&] {
    (void)manager.receive(30ms);  // what the pass sent before its wait
    // Half a second is longer than both the interval and the whole watchdog period, so a feed from
    // another thread would be heard.
    whileHeld = manager.receive(500ms);
  };
  passAt(0.2);
  EXPECT_THAT(whileHeld, IsEmpty());
  delayHook_ = nullptr;
  passAt(0.3);
  EXPECT_THAT(manager.receive(100ms), ElementsAre("WATCHDOG=1")) << "the next pass feeds it at once";
}

// A video of the fake source below, moved through its phases by the test.
struct FakeClip {
  // Shared by the source's map and the FakeVideo made from it, so a test can change what the loop
  // sees, and can still look at `open` once the loop has destroyed the video.
  DrawnVideo::Phase phase = DrawnVideo::Phase::kOpening;
  TexturePtr texture;  // shown from kReady on
  std::uint64_t frames = 0;
  MpvPlaybackState state;
  std::optional<double> secondsLeft;
  bool open = true;
};

// Passes everything through to its clip. Time never moves it: the phases change when the test sets
// them, apart from the step from ready to playing.
class FakeVideo final : public DrawnVideo {
 public:
  explicit FakeVideo(std::shared_ptr<FakeClip> clip) : clip_(std::move(clip)) {}
  // The sign by which tests see that the loop has let the video go.
  ~FakeVideo() override { clip_->open = false; }
  void update(Clock::time_point) override {}
  void play(Clock::time_point) override {
    // Play counts only from kReady. Asked for while still opening it does nothing, and asked for
    // again while playing it changes nothing.
    if (clip_->phase == Phase::kReady) clip_->phase = Phase::kPlaying;
  }
  Phase phase() const override { return clip_->phase; }
  std::string failure() const override { return "broken stream"; }
  SDL_Texture* texture() const override {
    // Still there after kEnded, which lets the loop hold a finished video's last frame under the
    // next item.
    return clip_->phase == Phase::kOpening ? nullptr : clip_->texture.get();
  }
  std::uint64_t framesDrawn() const override { return clip_->frames; }
  MpvPlaybackState playbackState() const override { return clip_->state; }
  std::optional<double> secondsLeft() const override { return clip_->secondsLeft; }

 private:
  std::shared_ptr<FakeClip> clip_;
};

// Opens a FakeClip per file name, in colour `colours[name]`; the names in `elsewhere` go to the
// video step.
class FakeVideoSource final : public DrawnVideoSource {
 public:
  explicit FakeVideoSource(std::function<TexturePtr(Rgb)> solid) : solid_(std::move(solid)) {}
  std::unique_ptr<DrawnVideo> open(const MediaEntry& entry, SDL_Renderer*) override {
    // Noted before the refusal below, so `opened` lists each attempt in order, refused ones too.
    opened.push_back(entry.fileName);
    if (elsewhere.contains(entry.fileName)) return nullptr;
    auto clip = std::make_shared<FakeClip>();
    // `at` throws for a name without a colour, so a test must register each video it does not list
    // in `elsewhere`.
    clip->texture = solid_(colours.at(entry.fileName));
    // Opening a name again replaces its clip here; the earlier one then lives on only through its
    // video or a pointer the test kept.
    clips[entry.fileName] = clip;
    return std::make_unique<FakeVideo>(clip);
  }
  void attachQr(SDL_Renderer*, MediaEntry&, Orientation) override {}
  bool ending() override { return isEnding; }
  bool healthy() override { return isHealthy; }

  // How many fake videos are open now.
  int openCount() const {
    int count = 0;
    // Counts the latest clip of each name, so an earlier one of the same name that is still open
    // would be missed.
    for (const auto& [name, clip] : clips) count += clip->open ? 1 : 0;
    return count;
  }

  std::map<std::string, Rgb> colours;
  std::set<std::string> elsewhere;
  std::map<std::string, std::shared_ptr<FakeClip>> clips;  // the last opened of each name
  std::vector<std::string> opened;
  bool isHealthy = true;
  bool isEnding = false;

 private:
  std::function<TexturePtr(Rgb)> solid_;
};

class DrawnVideoLoopTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    source_ = std::make_unique<FakeVideoSource>([this](Rgb c) { return solid(16, 9, c); });
    source_->colours = {{"v1.png", kGreen}, {"v2.png", kBlue}};
    // Set before any test calls start, which copies the pointer into the loop's hooks.
    drawnVideos_ = source_.get();
  }
  void TearDown() override {
    LoopTest::TearDown();
    source_.reset();
  }
  // Throws if the loop has not opened that video yet, so a test can call it only after the pass
  // that opens it.
  FakeClip& clip(const std::string& name) { return *source_->clips.at(name); }

  std::unique_ptr<FakeVideoSource> source_;
};

LoopOptions withFade(int64_t seconds) {
  LoopOptions options;
  // Zero gives hard cuts between the items.
  options.fade = seconds > 0 ? LoopOptions::Fade::On : LoopOptions::Fade::Off;
  options.fadeDurationSeconds = seconds;
  return options;
}

TEST_F(DrawnVideoLoopTest, PictureVideoVideoPictureWithoutABlackPassAndWithTheFades) {
  SlideshowMedia media;
  addItem(media, solid(16, 9, kRed), {16, 9}, 10, "a");
  addItem(media, nullptr, {1920, 1080}, 0, "v1", "video");
  addItem(media, nullptr, {1920, 1080}, 0, "v2", "video");
  addItem(media, solid(16, 9, kWhite), {16, 9}, 10, "b");
  start(std::move(media), Orientation::Upright, withFade(2));

  // Opened paused once the fade and two seconds are left, its first frame fading in.
  passAt(5.9);
  EXPECT_THAT(source_->opened, IsEmpty());
  // The lead is the fade of 2 s plus 2 s, so the video opens at 10 - 4 = 6 s and not at 5.9.
  passAt(6);
  EXPECT_THAT(source_->opened, ElementsAre("v1.png"));
  clip("v1.png").phase = DrawnVideo::Phase::kReady;
  passAt(9);
  EXPECT_NEAR(pixel(100, 50).g, 127, 3) << "halfway into the video's first frame";
  EXPECT_NEAR(pixel(100, 50).r, 128, 3);
  EXPECT_EQ(clip("v1.png").phase, DrawnVideo::Phase::kReady) << "it waits for the picture's end";
  passAt(10);
  EXPECT_THAT(reports_, ElementsAre("|a"));

  // It plays on the pass after the picture's last, the next video opened once it plays and no
  // video closed before is still being ended.
  source_->isEnding = true;
  passAt(10.01);
  EXPECT_EQ(clip("v1.png").phase, DrawnVideo::Phase::kPlaying);
  EXPECT_EQ(pixel(100, 50), kGreen);
  passAt(10.02);
  EXPECT_THAT(source_->opened, ElementsAre("v1.png"));
  source_->isEnding = false;
  passAt(10.03);
  // The playing clip does not say how long it has left, and then the next video is opened right
  // away instead of near the end.
  EXPECT_THAT(source_->opened, ElementsAre("v1.png", "v2.png"));
  clip("v2.png").phase = DrawnVideo::Phase::kReady;

  // At its end it is reported and its last frame stays under the next video fading in.
  clip("v1.png").phase = DrawnVideo::Phase::kEnded;
  passAt(20);
  EXPECT_THAT(reports_, ElementsAre("|a", "|v1"));
  base_ = now_;
  passAt(0);
  EXPECT_EQ(clip("v2.png").phase, DrawnVideo::Phase::kPlaying);
  EXPECT_EQ(pixel(100, 50), kGreen) << "the held frame, the next video at 0";
  passAt(1);
  // One of two seconds in: the new blue has 127 and the held green below it the other 128.
  EXPECT_NEAR(pixel(100, 50).b, 127, 3);
  EXPECT_NEAR(pixel(100, 50).g, 128, 3);
  EXPECT_LE(source_->openCount(), 2) << "two decoders at most";
  passAt(2);
  EXPECT_FALSE(clip("v1.png").open) << "let go once the next video is fully in";
  EXPECT_EQ(pixel(100, 50), kBlue);

  // Video -> picture: the picture fades in over the video's last frame, in its own time.
  clip("v2.png").phase = DrawnVideo::Phase::kEnded;
  passAt(5);
  EXPECT_THAT(reports_, ElementsAre("|a", "|v1", "|v2"));
  base_ = now_;
  passAt(1);
  // White at half opacity over blue: red rises from 0 to 127, while blue is full in both layers
  // and stays at 255.
  EXPECT_NEAR(pixel(100, 50).r, 127, 3);
  EXPECT_NEAR(pixel(100, 50).b, 255, 1);
  passAt(2);
  EXPECT_EQ(pixel(100, 50), kWhite);
  EXPECT_FALSE(clip("v2.png").open);
  EXPECT_EQ(loop_->currentIndex(), 3);
}

TEST_F(DrawnVideoLoopTest, TheNextVideoOpensWhenThePlayingOneHasTheLeadLeft) {
  SlideshowMedia media;
  addItem(media, nullptr, {1920, 1080}, 0, "v1", "video");
  addItem(media, nullptr, {1920, 1080}, 0, "v2", "video");
  start(std::move(media), Orientation::Upright, withFade(2));
  passAt(0);
  clip("v1.png").phase = DrawnVideo::Phase::kReady;
  // Set before the video plays, because an unknown remaining time would make the loop open the
  // next one at once.
  clip("v1.png").secondsLeft = 60.0;
  passAt(0.1);
  ASSERT_EQ(clip("v1.png").phase, DrawnVideo::Phase::kPlaying);
  // The lead is the fade and two seconds, as before a picture's end.
  for (const double left : {60.0, 4.1}) {
    clip("v1.png").secondsLeft = left;
    // Same time on the clock in both rounds, so the clip's own remaining time is what decides: 4.1
    // s is still above the lead of 4 s.
    passAt(0.2);
    EXPECT_THAT(source_->opened, ElementsAre("v1.png")) << left << " s left";
  }
  clip("v1.png").secondsLeft = 3.9;
  passAt(0.3);
  EXPECT_THAT(source_->opened, ElementsAre("v1.png", "v2.png"));
}

TEST_F(DrawnVideoLoopTest, ACutHoldsTheLastFrameUntilTheNextItemHasOne) {
  SlideshowMedia media;
  addItem(media, nullptr, {1920, 1080}, 0, "v1", "video");
  addItem(media, nullptr, {1920, 1080}, 0, "v2", "video");
  source_->colours["v2.png"] = kBlue;
  start(std::move(media), Orientation::Upright, withFade(0));
  passAt(0);
  EXPECT_EQ(pixel(100, 50), kBlack) << "nothing to show before the first frame at start-up";
  clip("v1.png").phase = DrawnVideo::Phase::kReady;
  passAt(0.1);
  EXPECT_EQ(pixel(100, 50), kGreen);
  // v2 opened ahead but not ready when v1 ends: v1's last frame stays.
  passAt(0.2);
  // Kept by hand, because the list of two wraps around and opening v1 a second time replaces its
  // entry in the map.
  std::shared_ptr<FakeClip> first = source_->clips.at("v1.png");
  first->phase = DrawnVideo::Phase::kEnded;
  passAt(3);
  passAt(3.1);
  EXPECT_EQ(pixel(100, 50), kGreen);
  EXPECT_TRUE(first->open);
  clip("v2.png").phase = DrawnVideo::Phase::kReady;
  // A single pass does three things: it shows v2, lets the held v1 go and, now that nothing is
  // held any more, opens v1 again ahead of its next turn.
  passAt(3.2);
  EXPECT_EQ(pixel(100, 50), kBlue);
  EXPECT_FALSE(first->open);
  EXPECT_THAT(source_->opened, ElementsAre("v1.png", "v2.png", "v1.png")) << "v1 again, ahead of its turn";
}

TEST_F(DrawnVideoLoopTest, FailedStuckAndElsewhereVideos) {
  LoopOptions options;
  options.videoPatience = 5s;
  SlideshowMedia media;
  addItem(media, nullptr, {1920, 1080}, 0, "v1", "video");
  addItem(media, nullptr, {1920, 1080}, 0, "v2", "video");
  addItem(media, nullptr, {1920, 1080}, 0, "v3", "video");
  source_->colours["v3.png"] = kRed;
  source_->elsewhere = {"v3.png"};
  int stepped = 0;
  // Stands in for an external player. The step has to advance by itself; if it did not, the loop
  // would call it again for the same item.
  videoStep_ = [&](SlideshowLoop& loop) {
    ++stepped;
    loop.advanceItem();
  };
  start(std::move(media), Orientation::Upright, options);

  // A failure skips the video unreported.
  passAt(0);
  clip("v1.png").phase = DrawnVideo::Phase::kFailed;
  passAt(0.1);
  EXPECT_EQ(loop_->currentIndex(), 1);
  // A video whose position stands still is ended by the stuck rule, unreported.
  passAt(0.2);
  clip("v2.png").phase = DrawnVideo::Phase::kReady;
  clip("v2.png").state.position = 1.0;
  passAt(0.3);
  passAt(0.4);
  // Less than 5 s after the position was first seen at 1.0, near 0.3 s; the pass at 6 s is past
  // that limit.
  passAt(4);
  EXPECT_EQ(loop_->currentIndex(), 1) << "still within its patience";
  passAt(6);
  EXPECT_EQ(loop_->currentIndex(), 2);
  // One the source does not take goes to the video step.
  passAt(6.1);
  EXPECT_EQ(stepped, 1);
  EXPECT_THAT(reports_, IsEmpty());
}

TEST_F(DrawnVideoLoopTest, EachNewVideoFrameIsANewGenerationAndOnlyNewFramesAreDrawn) {
  SlideshowMedia media;
  addItem(media, nullptr, {1920, 1080}, 0, "v1", "video");
  start(std::move(media));
  passAt(0);
  clip("v1.png").phase = DrawnVideo::Phase::kReady;
  clip("v1.png").frames = 1;
  passAt(0.1);
  passAt(0.2);
  // The texture stays the same object, so the frame count is what tells the loop that there is
  // something new to draw.
  clip("v1.png").frames = 2;
  passAt(0.3);
  ASSERT_EQ(generations_.size(), 4u);
  EXPECT_NE(generations_[1], generations_[0]);
  EXPECT_EQ(generations_[2], generations_[1]);
  EXPECT_NE(generations_[3], generations_[2]);
  // The live view scales a frame from the screen only where the pass drew it.
  EXPECT_THAT(contents_, ElementsAre(ScreenContents::kThisFrame, ScreenContents::kThisFrame, ScreenContents::kOther,
                                     ScreenContents::kThisFrame));

  // A pass with no new frame draws nothing: the screen painted over stays so.
  SDL_SetRenderDrawColor(renderer_, 255, 0, 255, 255);
  SDL_RenderClear(renderer_);
  passAt(0.4);
  EXPECT_EQ(pixel(100, 50), (Rgb{255, 0, 255}));
  // But a capture asked for draws it.
  requests_.requestPreviewCapture();
  passAt(0.5);
  // The capture reads the drawn frame, so the pass has to draw it even though the video has not
  // moved on; otherwise the magenta would still be there.
  EXPECT_EQ(pixel(100, 50), kGreen);
  EXPECT_EQ(captured_, 1);
}

TEST_F(DrawnVideoLoopTest, AHungEndOfLibmpvStopsFeedingTheWatchdog) {
  WatchedService service;
  orvanta::testing::NotifyListener& manager = service.manager;
  notifier_ = &service.notifier;
  SlideshowMedia media;
  addItem(media, solid(2, 2, kRed), {2, 2}, 5, "a");
  start(std::move(media));
  delayHook_ = [] { std::this_thread::sleep_for(10ms); };
  for (int i = 0; i < 10; ++i) passAt(0.1);
  // Also empties the listener, so that the check below sees nothing but what was sent after the
  // source turned unhealthy.
  EXPECT_THAT(manager.receive(100ms), Contains("WATCHDOG=1"));
  source_->isHealthy = false;
  // About 200 ms of real time, long enough for several feeds if the loop were still sending them.
  for (int i = 0; i < 20; ++i) passAt(0.2);
  EXPECT_THAT(manager.receive(100ms), Not(Contains("WATCHDOG=1")));
}

}  // namespace
}  // namespace orvanta
