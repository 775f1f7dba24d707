#include "video/stuck_video.h"

#include <algorithm>
#include <cmath>

namespace orvanta {
namespace {

// mpv's rate is one over the mean duration of the frames it keeps, at most 100 of them (its
// manual says ten; mpv 0.35 keeps 100).
constexpr double kEstimatedFrames = 100.0;

// The longest the frame on screen can last at `frameRate`: the sum of the durations it was
// averaged over, at most 100 of them.
StuckVideoRule::Clock::duration frameBound(std::optional<double> frameRate) {
  if (!frameRate || !std::isfinite(*frameRate) || *frameRate <= 0) return {};
  // A rate that would make the bound longer than a day says nothing a day does not.
  const double seconds = std::min(kEstimatedFrames / *frameRate, 86400.0);
  return std::chrono::duration_cast<StuckVideoRule::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

StuckVideoRule::StuckVideoRule(Clock::time_point start, std::chrono::milliseconds patience)
    : start_(start), patience_(patience), lastMove_(start) {}

void StuckVideoRule::answered(Clock::time_point now, const MpvPlaybackState& state) {
  // The first answer counts as a move: mpv is up, and the wait for the first frame starts.
  const bool moved = !answered_ || state.position != position_;
  answered_ = true;
  position_ = state.position;
  frameLasts_ = frameBound(state.frameRate);
  // Paused or at its end, a video does not move and is not stuck.
  if (moved || state.paused || state.atEnd) lastMove_ = now;
}

StuckVideoRule::Verdict StuckVideoRule::verdict(Clock::time_point now) const {
  if (!answered_) return now - start_ >= patience_ ? Verdict::NoAnswer : Verdict::Playing;
  return now - lastMove_ >= patience_ + frameLasts_ ? Verdict::PositionFrozen : Verdict::Playing;
}

}  // namespace orvanta
