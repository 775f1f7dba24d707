/*
 * Feeds `LateFrameRule` made-up times and player states, so no test waits or needs a player. Each
 * case starts playback at 2 s into the video with a budget of 500 ms and asks once whether it is
 * behind.
 */
#include "video/late_frame_rule.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using Clock = LateFrameRule::Clock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MpvPlaybackState playing(std::optional<double> position, std::optional<double> frameRate = std::nullopt) {
  MpvPlaybackState state;
  state.position = position;
  state.frameRate = frameRate;
  return state;
}
// Exactly one of the two flags is set, so each case shows that its flag alone is enough to silence
// the rule.
MpvPlaybackState stopped(double position, bool atEnd) {
  MpvPlaybackState state = playing(position);
  state.paused = !atEnd;
  state.atEnd = atEnd;
  return state;
}

TEST(LateFrameRuleTest, BehindOnlyOnceThePositionTrailsByMoreThanTheBudgetAndAFrame) {
  const Clock::time_point start{};
  struct Case {
    const char* what;
    Clock::duration played;
    MpvPlaybackState state;
    bool behind;
  };
  // At 30 frames a second the allowance is 0.5 + 0.033 s: position 3.5 after 2 s trails by 0.5 and
  // passes, 2.9 trails by 1.1 and does not. At 0.5 frames a second a frame lasts 2 s, so 2.5 s are
  // allowed. Without a usable rate it is 1.5 s: 3.2 trails by 0.8, 2.4 by 1.6.
  const Case cases[] = {
      {"on time", 2s, playing(4.0, 30.0), false},
      {"a stall within the budget", 2s, playing(3.5, 30.0), false},
      {"beyond the budget and a frame", 2s, playing(2.9, 30.0), true},
      {"a long frame's own time", 5s, playing(6.0, 0.5), false},
      {"beyond a long frame", 5s, playing(4.0, 0.5), true},
      {"no rate: a frame of up to 1 s", 2s, playing(3.2), false},
      {"no rate, further behind", 2s, playing(2.4), true},
      {"a rate of nonsense", 2s, playing(2.4, kNaN), true},
      {"no position yet", 9s, playing(std::nullopt), false},
      {"a position of nonsense", 9s, playing(kNaN), false},
      {"paused", 9s, stopped(2.0, false), false},
      {"at its end", 9s, stopped(2.0, true), false},
  };
  for (const Case& c : cases) {
    LateFrameRule rule(500ms);
    rule.started(start, 2.0);  // started from 2 s in
    EXPECT_EQ(rule.behind(start + c.played, c.state), c.behind) << c.what;
  }
}

// An hour on the clock at position 0 would be far behind, had `started` been called.
TEST(LateFrameRuleTest, NeverBehindBeforePlaybackStarted) {
  LateFrameRule rule(500ms);
  EXPECT_FALSE(rule.behind(Clock::time_point{} + 1h, playing(0.0, 30.0)));
}

}  // namespace
}  // namespace orvanta
