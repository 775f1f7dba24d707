#include "video/late_frame_rule.h"

#include <algorithm>
#include <cmath>

namespace orvanta {
namespace {

// How long the frame on screen lasts at `frameRate`: its position moves only when the next one
// shows. Without a rate, up to a second.
double frameSeconds(std::optional<double> frameRate) {
  if (!frameRate || !std::isfinite(*frameRate) || *frameRate <= 0) return 1.0;
  return std::min(1.0 / *frameRate, 60.0);
}

}  // namespace

void LateFrameRule::started(Clock::time_point now, double position) {
  start_ = now;
  from_ = std::isfinite(position) ? position : 0;
}

bool LateFrameRule::behind(Clock::time_point now, const MpvPlaybackState& state) const {
  if (!start_ || state.paused || state.atEnd || !state.position || !std::isfinite(*state.position)) return false;
  const double played = std::chrono::duration<double>(now - *start_).count();
  const double shown = *state.position - from_;
  const double allowed = std::chrono::duration<double>(budget_).count() + frameSeconds(state.frameRate);
  return played - shown > allowed;
}

}  // namespace orvanta
