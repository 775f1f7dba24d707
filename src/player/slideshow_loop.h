#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/service_notifier.h"
#include "display/console.h"
#include "display/display_handover.h"
#include "display/layout.h"
#include "geometry/qr_square.h"
#include "display/slideshow_state.h"
#include "display/texture_serial.h"
#include "player/drawn_video.h"
#include "player/frame_generation.h"
#include "player/loop_requests.h"
#include "playlist/picture_cache.h"
#include "playlist/slideshow_media.h"
#include "webrtc/screen_contents.h"

namespace orvanta {

class SlideshowLoop;

/// Clocks, the pacing delay and the input of the loop; tests replace them.
struct LoopClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wallNow = [] { return std::chrono::system_clock::now(); };
  std::function<void(uint32_t milliseconds)> delay = [](uint32_t ms) { SDL_Delay(ms); };
  /// Takes all pending SDL events; true when a quit event or the Escape key arrived.
  std::function<bool()> pollSdlEvents;
};

/// Where later subsystems plug into the loop. Every hook may be left empty.
struct LoopHooks {
  /// Reports a finished item to the playback agent (socket path, fileId, played-at time).
  std::function<void(const std::string& socketPath, const std::string& fileId,
                     std::chrono::system_clock::time_point playedAt)>
      notifyPlaybackEnded;
  /// Told once the loop has taken a playlist reload asked for; the new list follows at an item
  /// boundary, through `boundaryReload`.
  std::function<void()> reloadAsked;
  /// Carries out a pending playlist reload at an item boundary. Returns true when it installed
  /// new tables (through `startNewList`); false leaves the plain advance to follow.
  std::function<bool(SlideshowLoop& loop)> boundaryReload;
  /// Plays the current video item to its end and advances. Without it, videos are skipped.
  std::function<void(SlideshowLoop& loop)> videoStep;
  /// May start reading the next item ahead when it is a video; `elapsed` is the current item's
  /// time in seconds.
  std::function<void(SlideshowLoop& loop, double elapsed)> lookAhead;
  /// Runs at the start of every picture pass, before anything is drawn: keeps the pictures
  /// around the current item ready and starts preparing a reload asked for.
  std::function<void(SlideshowLoop& loop)> preparePictures;
  /// Hands the drawn frame to the remote view before it is presented, at every picture pass.
  /// `orientation` is the orientation it was drawn for; `generation` moves on exactly when the
  /// frame differs from the one before (`FrameGeneration`); `contents` says whether the screen
  /// holds it (a pass that draws nothing new hands over the frame it presented before);
  /// `drawAgain` draws the same frame once more, without debug lines, into the renderer's
  /// current target, in screen coordinates.
  std::function<void(SDL_Renderer* renderer, Orientation orientation, std::uint64_t generation,
                     ScreenContents contents, const std::function<void()>& drawAgain)>
      pumpFrame;
  /// Writes the drawn frame to the preview file, when a capture was asked for. False when it
  /// cannot now (a capture still in flight): the request waits for a later frame.
  std::function<bool(SDL_Renderer* renderer, int screenWidth, int screenHeight)> capturePreview;
  /// Tells the drawn textures apart for the frame generation; empty: `textureSerial`.
  TextureSerials textureSerials;
  /// Videos the loop draws itself (the embedded video mode); null: every video goes to
  /// `videoStep`. Must outlive the loop.
  DrawnVideoSource* drawnVideos = nullptr;
  /// Told that start-up is done once the first frame is presented (the black frame before a
  /// first video included), and fed at every pass; may be null.
  ServiceNotifier* serviceNotifier = nullptr;
};

/// How the loop draws.
struct LoopOptions {
  enum class Fade { Off, On };
  Fade fade = Fade::Off;
  int64_t fadeDurationSeconds = 1;
  TestMode testMode = TestMode::Off;
  int screenWidth = 0;
  int screenHeight = 0;
  /// How long a video drawn here may show no progress before it is ended as stuck.
  std::chrono::milliseconds videoPatience = std::chrono::seconds(20);
};

/// Makes the display at the start-up size (`width` × `height`).
using DisplayMaker = std::function<Result<DisplayHandles>(int width, int height)>;

/// The slideshow loop: the one owner of the player's state while it runs.
///
/// Who owns what:
/// - The loop owns the window and renderer, the media tables, the item indices and the
///   `SlideshowState` (the orientation in force and the rectangles). The main thread alone runs
///   the loop and its hooks, and alone calls SDL; the hooks and steps change that state only
///   through the operations below, each of which says what it does. The tables can be read
///   through `tables()`, never changed from outside.
/// - `LoopRequests` is the one way in from other threads. It is made before the loop (the signal
///   watcher posts to it from start-up on) and outlives it; the loop only holds a reference.
///   Other threads never touch the loop's state; they post what they ask for, and the loop takes
///   it at the start of every pass, in `takeRequests`:
///   - "reload_display": the connection thread reads the orientation file and posts the
///     orientation; the pass applies it to the rectangles, the pictures and the QR codes (made
///     again for the new turn before anything is drawn). While a video plays, the posting thread
///     also turns it over mpv's IPC socket at once (the main thread is waiting for mpv), and the
///     loop takes the orientation at the pass after the video; a video about to start starts in
///     an orientation that waits.
///   - "reload_playlist": handed to the reload hook, which prepares the new list; it starts at
///     an item boundary. A video holds its pass for its whole length, so the video step takes a
///     reload asked for meanwhile as soon as the video ends (`takeReloadAfterVideo`).
///   - "capture_preview": served at the next drawn frame, but not while an orientation waits,
///     so the file shows what was asked for before it; one taken during a video waits for the
///     first picture after it.
///   - SIGTERM and SIGINT: the signal watcher posts the shutdown; read at the start of every pass.
///   - "enable_webrtc" sets the live view up on the connection thread, since that may block. The
///     live view is handed in at start-up through `pumpFrame`; the loop only hands it its frames,
///     and what its viewers ask for (a key frame) stays with the stream.
/// - Playback reports, picture decodes and reload preparations run on threads of their own and
///   hand their results back through queues the main thread empties.
class SlideshowLoop {
 public:
  /// Takes over the display handles and the tables, drawn for `orientation`; takes what other
  /// threads ask for from `requests`, which must outlive the loop.
  SlideshowLoop(LoopOptions options, DisplayHandles display, SlideshowMedia media, Orientation orientation,
                LoopRequests& requests, LoopClock clock = {}, LoopHooks hooks = {});

  /// Runs passes until the loop ends; the display and tables stay for the teardown.
  void Run();
  /// Runs one pass; false when the loop has ended (before or during the pass).
  bool RunPass();

  /// Where other threads post what they ask for; any thread.
  [[nodiscard]] LoopRequests& requests() { return requests_; }

  // The state, to read; main thread only.
  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] int currentIndex() const { return currentIndex_; }
  [[nodiscard]] int nextIndex() const { return nextIndex_; }
  /// The video being read ahead, -1 for none.
  [[nodiscard]] int prefetchedIndex() const { return prefetchedIndex_; }
  /// The media tables of the list in effect.
  [[nodiscard]] const SlideshowMedia& tables() const { return media_; }
  /// Whether the loop holds a display (it has none while the external player plays a video).
  [[nodiscard]] bool hasDisplay() const { return display_.renderer != nullptr; }
  /// The orientation in force.
  [[nodiscard]] Orientation orientation() const { return state_.GetState().orientation; }
  /// The orientation and rectangles in force, read together.
  [[nodiscard]] SlideshowState::Snapshot snapshot() const { return state_.GetState(); }
  [[nodiscard]] const LoopOptions& options() const { return options_; }

  // The operations of the steps and hooks; main thread only.
  /// Moves to the next item (carrying out a pending reload); stops the loop on an empty list.
  void advanceItem();
  /// Makes `media` the current tables (their rectangles computed for the orientation in force)
  /// and starts at the first item. Pictures the new tables share with the old ones keep their
  /// textures; the other textures go first.
  void startNewList(SlideshowMedia media);
  /// Has `cache` keep the pictures around the current item ready, for the display held (none:
  /// decodes only) and the orientation in force.
  void tendPictures(PictureCache& cache);
  /// Notes that the video at `index` is being read ahead, so that it is read once.
  void markPrefetched(int index) { prefetchedIndex_ = index; }
  /// Reports the current item as ended: logs it and hands it to the playback agent. The one
  /// report of pictures and videos alike.
  void reportItemEnded();
  /// Lets the display go for an external player: a black frame held on the console (start-up
  /// is done once it shows), then the videos drawn here and the textures go with the renderer;
  /// the decoded pixels stay.
  /// Without a display, only blanks the console.
  void releaseDisplayForVideo(const ConsoleAccess& console);
  /// Takes the display back at the start-up size from `make`; on failure logs it and ends the
  /// loop. Returns whether the loop holds a display again.
  bool takeDisplayBack(const DisplayMaker& make);
  /// Takes a playlist reload asked for while a video played, so that the step after the video
  /// sees it. The other requests wait for the next pass.
  void takeReloadAfterVideo();
  /// Lets the textures and the display go, once the loop has ended.
  void releaseDisplay(const ConsoleAccess& console = {});

 private:
  void takeRequests();
  void takeReload();
  void itemPass();
  // Opens the current video when the loop draws it, or takes the one opened ahead; false when
  // it goes to the video step.
  bool takeDrawnVideo();
  // Moves the current drawn video on: plays it once ready, watches it for progress. Returns
  // how its item ends in this pass, if it does.
  enum class VideoItemEnd { kNone, kPlayed, kSkipped };
  VideoItemEnd tendDrawnVideo();
  // Opens the next item ahead when it is a video drawn here, in the current item's last seconds.
  void openNextVideoAhead(double elapsed);
  // Lets the video held under the current item go once the current item is fully in.
  void releaseHeldVideo(double elapsed);
  void closeDrawnVideos();
  // Where a drawn video's frame goes: its texture fitted for the orientation in force (none for
  // a pre-rotated file).
  struct Placement {
    SDL_Texture* texture = nullptr;
    SDL_Rect rect{};
    Orientation orientation = Orientation::Upright;
    std::optional<SDL_ScaleMode> scaleMode;  // a video frame's; a picture keeps its own
  };
  void drawPlacement(const Placement& placed);
  [[nodiscard]] std::optional<Placement> placeVideo(const DrawnVideo* video, bool preRotated,
                                                    Orientation orientation) const;
  // The current and next items as drawn: a picture's texture and rectangle, or a drawn video's frame.
  [[nodiscard]] std::optional<Placement> placeItem(int index, const SlideshowState::Snapshot& snapshot) const;
  // The current item's opacity while it comes in over a held video's last frame, none otherwise.
  [[nodiscard]] std::optional<Uint8> inAlpha(double elapsed) const;
  // Whether drawing writes its debug lines.
  enum class DrawLog { kDebug, kQuiet };
  void drawFrame(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawItems(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawQrOverlay(Orientation orientation, DrawLog log);
  // The next picture's opacity when a cross-fade is drawn at `elapsed`, none otherwise.
  [[nodiscard]] std::optional<Uint8> fadeAlpha(double elapsed, const SlideshowState::Snapshot& snapshot) const;
  // Test mode's full-screen colour at `elapsed`.
  [[nodiscard]] static SDL_Color testColour(double elapsed);
  [[nodiscard]] DrawnFrameKey frameKey(double elapsed, const SlideshowState::Snapshot& snapshot) const;
  void capturePreview();
  [[nodiscard]] double elapsedSeconds() const;
  [[nodiscard]] RectList rectsFor(Orientation orientation) const;

  // Everything below is owned and touched by the main thread only, but what `requests_` refers to.
  LoopOptions options_;
  DisplayHandles display_;
  SlideshowMedia media_;  // replaced only through startNewList
  SlideshowState state_;
  LoopRequests& requests_;  // any thread posts, the main thread takes
  LoopClock clock_;
  LoopHooks hooks_;
  bool running_ = true;
  bool previewWanted_ = false;  // a capture taken from the requests, served at a drawn frame
  int currentIndex_ = 0;
  int nextIndex_ = 0;
  int prefetchedIndex_ = -1;
  FrameGeneration frameGeneration_;
  // Videos drawn here (with `hooks_.drawnVideos`), each null when there is none:
  // - `video_`: the current item's, from its first pass to its end;
  // - `nextVideo_`: the next item's, opened ahead for `nextVideoIndex_` (-1: none tried; a null
  //   video at that index goes to the video step);
  // - `heldVideo_`: the one that ended last, whose last frame stays under the current item until
  //   that is fully in (`heldPreRotated_`: its file needs no turn).
  // Two decoders at most: nothing is opened ahead while a video is held.
  std::unique_ptr<DrawnVideo> video_;
  std::unique_ptr<DrawnVideo> nextVideo_;
  int nextVideoIndex_ = -1;
  std::unique_ptr<DrawnVideo> heldVideo_;
  bool heldPreRotated_ = false;
  std::optional<StuckVideoRule> stuck_;  // watches `video_`
  std::optional<std::uint64_t> presented_;  // the generation presented last
  std::chrono::steady_clock::time_point itemStartTime_;
};

/// Takes all pending SDL events; true when a quit event or a key-down of Escape was among them.
bool pollSdlEvents();

}  // namespace orvanta
