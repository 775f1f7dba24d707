#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "display/display_handover.h"
#include "display/layout.h"
#include "display/slideshow_state.h"
#include "playlist/playlist.h"
#include "playlist/slideshow_media.h"

namespace orvanta {

class SlideshowLoop;

/// Clocks and the pacing delay of the loop; tests replace them.
struct LoopClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wallNow = [] { return std::chrono::system_clock::now(); };
  std::function<void(uint32_t milliseconds)> delay = [](uint32_t ms) { SDL_Delay(ms); };
  /// Takes all pending input events; true when a quit event or the Escape key arrived.
  std::function<bool()> pollQuit;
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
  /// Hands the drawn frame to the remote view before it is presented. `display` is the
  /// orientation it was drawn for; `drawAgain` draws the same frame once more, without debug
  /// lines, into the renderer's current target, in screen coordinates.
  std::function<void(SDL_Renderer* renderer, int display, const std::function<void()>& drawAgain)> pumpFrame;
  /// Writes the drawn frame to the preview file when a capture was requested.
  std::function<void(SDL_Renderer* renderer, int screenWidth, int screenHeight)> capturePreview;
};

/// How the loop draws.
struct LoopOptions {
  enum class Fade { Off, On };
  Fade fade = Fade::Off;
  int64_t fadeDurationSeconds = 1;
  TestMode testMode = TestMode::Off;
  int screenWidth = 0;
  int screenHeight = 0;
  std::string playbackSocketVariable = "ORVANTA_DISPLAY_PLAYBACK_SOCKET";
};

/// Top-left corner and side of the QR square for orientation `display` on a screen.
struct QrSquare {
  int x = 0;
  int y = 0;
  int side = 0;
};

/// The QR square in the corner that the viewer of the turned panel sees at the bottom right.
[[nodiscard]] QrSquare qrSquareFor(int display, int screenWidth, int screenHeight);

/// The slideshow loop: owns the window, the renderer and the media tables, and runs on the
/// main thread only. Other threads reach it through the shutdown flag and `SlideshowState`.
class SlideshowLoop {
 public:
  /// Takes over the display handles and the tables; `state` was made for these tables.
  SlideshowLoop(LoopOptions options, DisplayHandles display, SlideshowMedia media, Playlist playlist,
                SlideshowState& state, const std::atomic<int32_t>& shutdownFlag, LoopClock clock = {},
                LoopHooks hooks = {});

  /// Runs passes until the loop ends; the display and tables stay for the teardown.
  void Run();
  /// Runs one pass; false when the loop has ended (before or during the pass).
  bool RunPass();

  /// Moves to the next item (carrying out a pending reload); stops the loop on an empty list.
  void advanceItem();
  /// Makes `media` the current tables and recomputes the rectangles under the state's lock.
  void installSlideshowMedia(SlideshowMedia media);
  /// The rectangle rule bound to the screen size and to the tables installed when it runs.
  [[nodiscard]] RectList computeItemRects(int display) const;

  /// Loop state, for the video step, the reload and tests.
  [[nodiscard]] bool running() const { return running_; }
  void stop() { running_ = false; }
  [[nodiscard]] int currentIndex() const { return currentIndex_; }
  [[nodiscard]] int nextIndex() const { return nextIndex_; }
  void setIndices(int current, int next);
  [[nodiscard]] int prefetchedIndex() const { return prefetchedIndex_; }
  void setPrefetchedIndex(int index) { prefetchedIndex_ = index; }
  [[nodiscard]] SlideshowMedia& media() { return media_; }
  [[nodiscard]] const Playlist& playlist() const { return playlist_; }
  void setPlaylist(Playlist playlist) { playlist_ = std::move(playlist); }
  [[nodiscard]] DisplayHandles& display() { return display_; }
  [[nodiscard]] SlideshowState& state() { return state_; }
  [[nodiscard]] const LoopOptions& options() const { return options_; }
  [[nodiscard]] const LoopClock& clock() const { return clock_; }
  [[nodiscard]] const LoopHooks& hooks() const { return hooks_; }

 private:
  void imagePass();
  // Whether drawing writes its debug lines.
  enum class DrawLog { kDebug, kQuiet };
  void drawFrame(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawImage(double elapsed, const SlideshowState::Snapshot& snapshot, DrawLog log);
  void drawQrOverlay(int display, DrawLog log);
  void endImageItem();
  [[nodiscard]] double elapsedSeconds() const;

  // Everything below is owned and touched by the main thread only.
  LoopOptions options_;
  DisplayHandles display_;
  SlideshowMedia media_;  // replaced only through installSlideshowMedia
  Playlist playlist_;     // the playlist document in effect
  SlideshowState& state_;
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
bool pollQuitEvents();

}  // namespace orvanta
