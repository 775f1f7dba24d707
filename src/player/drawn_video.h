#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry/orientation.h"
#include "playlist/media_entry.h"
#include "video/stuck_video.h"

namespace orvanta {

/// A video the loop draws itself, frame by frame, like a picture: it opens paused and shows its
/// first frame, plays when told, and keeps its last frame once it has ended. Main thread only.
class DrawnVideo {
 public:
  enum class Phase {
    kOpening,  // no frame yet
    kReady,    // paused on its first frame
    kPlaying,
    kEnded,    // played to its end; the last frame stays
    kFailed,   // could not be opened or decoded; `failure` says why
  };

  using Clock = std::chrono::steady_clock;

  virtual ~DrawnVideo() = default;

  /// Takes in what the decoder reported at `now` and draws its newest frame into the texture;
  /// never waits.
  virtual void update(Clock::time_point now) = 0;
  /// Starts a video that is ready, at `now`.
  virtual void play(Clock::time_point now) = 0;
  [[nodiscard]] virtual Phase phase() const = 0;
  /// Why the video failed, "" unless it did.
  [[nodiscard]] virtual std::string failure() const = 0;
  /// The frame drawn last, null before the first; the loop fits it to the screen by its size.
  [[nodiscard]] virtual SDL_Texture* texture() const = 0;
  /// Frames drawn into the texture so far: each one is a new frame on screen.
  [[nodiscard]] virtual std::uint64_t framesDrawn() const = 0;
  /// How long the video has left to play, by its length and position; nullopt while either is
  /// unknown.
  [[nodiscard]] virtual std::optional<double> secondsLeft() const = 0;
  /// What the stuck-video rule reads.
  [[nodiscard]] virtual MpvPlaybackState playbackState() const = 0;
};

/// Where the loop gets the videos it draws itself (the embedded video mode). Main thread only.
class DrawnVideoSource {
 public:
  virtual ~DrawnVideoSource() = default;

  /// Opens the video of `entry` paused, to be drawn with `renderer`; null when the video is to
  /// be handed to the external player as in the default mode (set aside after a crash, its mark
  /// not written, the decoder not set up). Says why in the log.
  [[nodiscard]] virtual std::unique_ptr<DrawnVideo> open(const MediaEntry& entry, SDL_Renderer* renderer) = 0;

  /// Makes the QR texture of a video's entry for `orientation`, by the rule of a picture's.
  virtual void attachQr(SDL_Renderer* renderer, MediaEntry& entry, Orientation orientation) = 0;

  /// Whether a closed video is still being ended; its decoder counts until it is.
  [[nodiscard]] virtual bool ending() = 0;

  /// False once the end of a closed video has hung for longer than it may: the loop then stops
  /// feeding the watchdog, and the service manager restarts the player.
  [[nodiscard]] virtual bool healthy() = 0;
};

}  // namespace orvanta
