#pragma once

#include <chrono>
#include <optional>

namespace orvanta {

/// What mpv answered over its IPC socket about the video it plays.
struct MpvPlaybackState {
  /// "time-pos": where the video stands, in seconds; nullopt before the first frame.
  std::optional<double> position;
  /// "pause".
  bool paused = false;
  /// "eof-reached".
  bool atEnd = false;
  /// "estimated-vf-fps": one over the mean duration of the frames mpv keeps (up to 100), the
  /// frame on screen included once the next one is decoded; nullopt when mpv has no estimate.
  std::optional<double> frameRate;
};

/// Tells a running video from a stuck one by what mpv answers. Stuck: the position has not
/// moved for `patience` longer than the frame on screen lasts while mpv is neither paused nor at
/// the end (no answer counts as no move), or mpv has not answered at all within `patience` of
/// its start. A frame that lasts long is known from the frame rate: 100 frame durations at that
/// rate are at least as long as the one on screen.
class StuckVideoRule {
 public:
  using Clock = std::chrono::steady_clock;
  /// Why a video counts as stuck.
  enum class Verdict { Playing, PositionFrozen, NoAnswer };

  /// A rule for an mpv started at `start`.
  StuckVideoRule(Clock::time_point start, std::chrono::milliseconds patience);

  /// Takes what mpv answered at `now`.
  void answered(Clock::time_point now, const MpvPlaybackState& state);
  /// The verdict at `now`.
  [[nodiscard]] Verdict verdict(Clock::time_point now) const;
  /// The position last answered; nullopt before the first frame or the first answer.
  [[nodiscard]] std::optional<double> position() const { return position_; }
  /// When the position last moved (mpv's start before the first answer).
  [[nodiscard]] Clock::time_point lastMove() const { return lastMove_; }

 private:
  Clock::time_point start_;
  Clock::duration patience_;
  bool answered_ = false;
  std::optional<double> position_;
  Clock::time_point lastMove_;
  Clock::duration frameLasts_{};
};

}  // namespace orvanta
