#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/service_notifier.h"
#include "display/display_handover.h"
#include "display/layout.h"
#include "geometry/qr_square.h"
#include "display/slideshow_state.h"
#include "player/loop_requests.h"
#include "playlist/playlist.h"
#include "playlist/slideshow_media.h"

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
  /// Carries out a pending playlist reload at an item boundary. Returns true when it installed
  /// new tables and set the indices itself; false leaves the plain advance to follow.
  std::function<bool(SlideshowLoop& loop)> boundaryReload;
  /// Plays the current video item to its end and advances. Without it, videos are skipped.
  std::function<void(SlideshowLoop& loop)> videoStep;
  /// May start reading the next item ahead when it is a video; `elapsed` is the current item's
  /// time in seconds.
  std::function<void(SlideshowLoop& loop, double elapsed)> lookAhead;
  /// Runs at the start of every picture pass, before anything is drawn: keeps the pictures
  /// around the current item ready and takes pending reload requests.
  std::function<void(SlideshowLoop& loop)> preparePictures;
  /// Hands the drawn frame to the remote view before it is presented. `orientation` is the
  /// orientation it was drawn for; `drawAgain` draws the same frame once more, without debug
  /// lines, into the renderer's current target, in screen coordinates.
  std::function<void(SDL_Renderer* renderer, Orientation orientation, const std::function<void()>& drawAgain)>
      pumpFrame;
  /// Writes the drawn frame to the preview file when a capture was requested.
  std::function<void(SDL_Renderer* renderer, int screenWidth, int screenHeight)> capturePreview;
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
};

/// The slideshow loop: the one owner of the player's state while it runs.
///
/// Who touches what:
/// - The main thread alone runs the loop and its hooks, and alone calls SDL. It owns the
///   window and renderer, the media tables, the playlist in effect, the item indices and the
///   `SlideshowState` (the orientation in force and the rectangles).
/// - Other threads never touch that state; they ask for changes, which the loop takes at its
///   own time on the main thread:
///   - "reload_display": the connection thread reads the orientation file and posts the
///     orientation to `requests()`; the next pass applies it to the rectangles, the pictures and
///     the QR codes (made again for the new turn before anything is drawn). While a video plays,
///     the posting thread also turns it over mpv's IPC socket at once (the main thread is
///     waiting for mpv), and the loop takes the orientation after the video; a video about to
///     start starts in an orientation that waits.
///   - "reload_playlist": the flag `playlistReloadRequested`, taken by the reload hook at the
///     next pass; the new list starts at an item boundary.
///   - "capture_preview": the flag `previewCaptureRequested`, taken at the next drawn frame, but
///     not while an orientation waits, so the file shows what was asked for before it.
///   - "enable_webrtc" sets the live view up on the connection thread, since that may block; the
///     loop only hands its frames to the stream.
///   - SIGTERM and SIGINT: the shutdown flag, read at the start of every pass.
/// - Playback reports, picture decodes and reload preparations run on threads of their own and
///   hand their results back through queues the main thread empties.
class SlideshowLoop {
 public:
  /// Takes over the display handles and the tables, drawn for `orientation`.
  SlideshowLoop(LoopOptions options, DisplayHandles display, SlideshowMedia media, Playlist playlist,
                Orientation orientation, const std::atomic<int32_t>& shutdownFlag, LoopClock clock = {},
                LoopHooks hooks = {});

  /// Runs passes until the loop ends; the display and tables stay for the teardown.
  void Run();
  /// Runs one pass; false when the loop has ended (before or during the pass).
  bool RunPass();

  /// Moves to the next item (carrying out a pending reload); stops the loop on an empty list.
  void advanceItem();
  /// Makes `media` the current tables (their rectangles computed for the orientation in force)
  /// and `playlist` the document in effect, and starts at the first item.
  void startNewList(SlideshowMedia media, Playlist playlist);
  /// Where other threads post the orientations they ask for; any thread.
  [[nodiscard]] LoopRequests& requests() { return requests_; }

  /// Loop state, for the hooks and tests; main thread only.
  [[nodiscard]] bool running() const { return running_; }
  void stop() { running_ = false; }
  [[nodiscard]] int currentIndex() const { return currentIndex_; }
  [[nodiscard]] int nextIndex() const { return nextIndex_; }
  [[nodiscard]] int prefetchedIndex() const { return prefetchedIndex_; }
  void setPrefetchedIndex(int index) { prefetchedIndex_ = index; }
  [[nodiscard]] SlideshowMedia& media() { return media_; }
  [[nodiscard]] const Playlist& playlist() const { return playlist_; }
  [[nodiscard]] DisplayHandles& display() { return display_; }
  /// The orientation in force.
  [[nodiscard]] Orientation orientation() const { return state_.GetState().orientation; }
  /// The orientation and rectangles in force, read together.
  [[nodiscard]] SlideshowState::Snapshot snapshot() const { return state_.GetState(); }
  [[nodiscard]] const LoopOptions& options() const { return options_; }
  [[nodiscard]] const LoopClock& clock() const { return clock_; }
  [[nodiscard]] const LoopHooks& hooks() const { return hooks_; }

 private:
  void takeRequests();
  void imagePass();
  // Whether drawing writes its debug lines.
  enum class DrawLog { kDebug, kQuiet };
  void drawFrame(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawImage(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawQrOverlay(Orientation orientation, DrawLog log);
  void endImageItem();
  [[nodiscard]] double elapsedSeconds() const;
  [[nodiscard]] RectList rectsFor(Orientation orientation) const;

  // Everything below is owned and touched by the main thread only, but `requests_`.
  LoopOptions options_;
  DisplayHandles display_;
  SlideshowMedia media_;  // replaced only through startNewList
  Playlist playlist_;     // the playlist document in effect
  SlideshowState state_;
  LoopRequests requests_;  // any thread posts, the main thread takes
  const std::atomic<int32_t>& shutdownFlag_;
  LoopClock clock_;
  LoopHooks hooks_;
  bool running_ = true;
  int currentIndex_ = 0;
  int nextIndex_ = 0;
  int prefetchedIndex_ = -1;
  std::chrono::steady_clock::time_point itemStartTime_;
};

/// Takes all pending SDL events; true when a quit event or a key-down of Escape was among them.
bool pollSdlEvents();

}  // namespace orvanta
