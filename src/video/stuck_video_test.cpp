/*
 * Replays scripted mpv answers at made-up times into a StuckVideoRule and checks the verdict at
 * one later moment per case. Each case builds a fresh rule with 20 s of patience, so nothing waits
 * in real time and no case affects another. Once mpv has answered, the limit is the last move plus
 * the patience plus the frame bound.
 */
#include "video/stuck_video.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using Verdict = StuckVideoRule::Verdict;
using Clock = StuckVideoRule::Clock;

// One answer of mpv, `at` after its start; nullopt for a question mpv did not answer.
struct Answer {
  std::chrono::milliseconds at;
  std::optional<MpvPlaybackState> state;
};

TEST(StuckVideoRuleTest, TellsAStuckVideoFromOneThatPlaysPausesOrHoldsAFrame) {
  // 100 fps: a frame lasts 1 s at most.
  const MpvPlaybackState at0{.position = 0.0, .frameRate = 100.0};
  // Answered at 15 s after at0, this counts as a move, so the verdict turns at 15 + 20 + 1 = 36 s.
  const MpvPlaybackState at1{.position = 1.0, .frameRate = 100.0};
  const MpvPlaybackState paused{.position = 1.0, .paused = true, .frameRate = 100.0};
  const MpvPlaybackState atEnd{.position = 1.0, .atEnd = true, .frameRate = 100.0};
  // A minute-long frame after 99 of 40 ms: the 100 durations mpv keeps average 0.64 s.
  const MpvPlaybackState heldFrame{.position = 1.0, .frameRate = 100.0 / (99 * 0.04 + 60)};
  // Without a rate the frame bound is zero, and the first answer at 1 s counts as the move: the
  // limit is 21 s.
  const MpvPlaybackState beforeFirstFrame{};
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    // For heldFrame the bound is 63.96 s, so the limit is 2 + 20 + 63.96 = 85.96 s, between the
    // checks at 75 s and 90 s.
    std::chrono::milliseconds checkedAt;
    Verdict expected;
  } cases[] = {
      {"no answer yet, within the patience", {}, 19s, Verdict::Playing},
      {"no answer since the start", {{1s, std::nullopt}, {10s, std::nullopt}}, 20s, Verdict::NoAnswer},
      {"moving position", {{1s, at0}, {15s, at1}}, 34s, Verdict::Playing},
      {"position frozen for the patience and a frame", {{1s, at0}, {15s, at1}, {30s, at1}}, 36500ms,
       Verdict::PositionFrozen},
      {"frozen, not yet the frame's length beyond", {{1s, at0}, {15s, at1}}, 35900ms, Verdict::Playing},
      {"answers stop after it moved", {{1s, at0}, {5s, at1}, {10s, std::nullopt}}, 26500ms, Verdict::PositionFrozen},
      {"paused for long", {{1s, at1}, {30s, paused}, {60s, paused}}, 79s, Verdict::Playing},
      {"at its end", {{1s, at1}, {40s, atEnd}}, 59s, Verdict::Playing},
      {"a frame held for a minute", {{1s, at0}, {2s, heldFrame}, {70s, heldFrame}}, 75s, Verdict::Playing},
      {"a held frame beyond its length", {{1s, at0}, {2s, heldFrame}, {80s, heldFrame}}, 90s,
       Verdict::PositionFrozen},
      {"no first frame for the patience", {{1s, beforeFirstFrame}, {21s, beforeFirstFrame}}, 21500ms,
       Verdict::PositionFrozen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    StuckVideoRule rule(start, 20s);
    for (const Answer& answer : c.answers) {
      // The rule is not told of an unanswered question; it notices only that time passes.
      if (answer.state) rule.answered(start + answer.at, *answer.state);
    }
    EXPECT_EQ(rule.verdict(start + c.checkedAt), c.expected);
  }
}

}  // namespace
}  // namespace orvanta
