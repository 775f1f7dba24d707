#pragma once

#include <chrono>
#include <optional>

#include "video/stuck_video.h"

namespace orvanta {

/// When a video whose every frame is shown, late if need be, must start dropping late frames.
/// Through a short stall of the drawing (a picture's upload, a busy core) no frame is lost and
/// the video catches up; once its position trails the time it has played for by more than
/// `budget` plus the frame on screen, the board is not keeping up, and late frames are to be
/// dropped so that the video still ends about on time.
class LateFrameRule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LateFrameRule(std::chrono::milliseconds budget) : budget_(budget) {}

  /// Playback started at `now` from `position` seconds.
  void started(Clock::time_point now, double position);
  /// Whether the video, by what its player reports at `now`, trails the clock by more than the
  /// budget. Never before `started`, nor while paused, at its end or without a position.
  [[nodiscard]] bool behind(Clock::time_point now, const MpvPlaybackState& state) const;

 private:
  Clock::duration budget_;
  std::optional<Clock::time_point> start_;
  double from_ = 0;  // the position playback started from, in seconds
};

}  // namespace orvanta
