/*
 * Checks that the state hands out exactly the list it was given, that a switch to the current
 * orientation has no effect, and that table replacement comes before the rectangle rule. The rules
 * passed in are lambdas that record their calls, and the rectangles they return carry the inputs
 * they were made from. The log is read by capturing stderr around a single call.
 */
#include "display/slideshow_state.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvanta {
namespace {

// The orientation of `turns` quarter turns, 0 to 3.
Orientation turned(int turns) { return orientationFromQuarterTurns(turns).value(); }

// A list whose single rectangle records the orientation and a table generation it was made for.
RectList markedRects(Orientation orientation, int generation = 0) {
  // x carries the quarter turns and y the generation, so turned(2) with generation 7 gives {2, 7,
  // 1, 1}. Each call allocates a new list, so two lists with equal contents still compare as
  // different pointers.
  return std::make_shared<const std::vector<SDL_Rect>>(
      std::vector<SDL_Rect>{SDL_Rect{quarterTurns(orientation), generation, 1, 1}});
}

TEST(SlideshowState, GetStateReturnsWhatTheStateWasCreatedWith) {
  RectList rects = markedRects(turned(3));
  SlideshowState state(turned(3), rects);
  SlideshowState::Snapshot snapshot = state.GetState();
  EXPECT_EQ(snapshot.orientation, Orientation::Clockwise270);
  // Compares the shared pointers, not the rectangles, so an equal copy would not pass.
  EXPECT_EQ(snapshot.rects, rects);
}

TEST(SlideshowState, UpdateDisplayToTheOrientationInForceChangesAndLogsNothing) {
  RectList rects = markedRects(turned(1));
  SlideshowState state(turned(1), rects);
  int ruleCalls = 0;
  ::testing::internal::CaptureStderr();
  // The rule counts its calls because its result alone would not show that it had been run and
  // then discarded.
  bool changed = state.UpdateDisplay(Orientation::Clockwise90, [&](Orientation d) {
    ++ruleCalls;
    return markedRects(d);
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(changed);
  EXPECT_EQ(ruleCalls, 0);
  EXPECT_EQ(log, "");
  SlideshowState::Snapshot snapshot = state.GetState();
  EXPECT_EQ(snapshot.rects, rects);  // the very same list
}

TEST(SlideshowState, UpdateDisplayInstallsTheRulesValuesAndLogsTheChange) {
  SlideshowState state(turned(0), markedRects(turned(0)));
  std::vector<Orientation> rectArgs;
  RectList newRects = markedRects(turned(1));
  ::testing::internal::CaptureStderr();
  bool changed = state.UpdateDisplay(Orientation::Clockwise90, [&](Orientation d) {
    rectArgs.push_back(d);
    return newRects;
  });
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(changed);
  // One entry proves both that the rule ran once and that it received the new orientation, not the
  // old one.
  EXPECT_EQ(rectArgs, std::vector<Orientation>{Orientation::Clockwise90});
  SlideshowState::Snapshot snapshot = state.GetState();
  EXPECT_EQ(snapshot.orientation, Orientation::Clockwise90);
  EXPECT_EQ(snapshot.rects, newRects);
  // One line: the 20-character time stamp, then the text with the angle without decimals.
  EXPECT_EQ(log.size(), 20 + std::string("🔄 Display-Rotation geändert: 0 -> 1 (Winkel: 270°)\n").size());
  // The leading space is the last of the 20 stamp characters, so together with the size check this
  // rules out any extra output before or after the line.
  EXPECT_TRUE(log.ends_with(" 🔄 Display-Rotation geändert: 0 -> 1 (Winkel: 270°)\n")) << log;

  // Going back is a change as well; the angle 0 prints as 0.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(state.UpdateDisplay(Orientation::Upright, [](Orientation d) { return markedRects(d); }));
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.ends_with(" 🔄 Display-Rotation geändert: 1 -> 0 (Winkel: 0°)\n")) << log;
}

TEST(SlideshowState, RecalculateRectsReplacesTablesThenComputesForTheOrientationInForce) {
  SlideshowState state(turned(2), markedRects(turned(2)));
  std::vector<std::string> steps;
  int tablesGeneration = 0;
  state.RecalculateRects(
      [&](Orientation d) {
        steps.push_back("rects for " + std::to_string(quarterTurns(d)));
        return markedRects(d, tablesGeneration);  // reads the tables installed at this moment
      },
      [&] {
        steps.push_back("replace");
        tablesGeneration = 7;
      });
  EXPECT_EQ(steps, (std::vector<std::string>{"replace", "rects for 2"}));
  SlideshowState::Snapshot snapshot = state.GetState();
  EXPECT_EQ(snapshot.orientation, Orientation::Clockwise180);
  ASSERT_EQ(snapshot.rects->size(), 1u);
  // The generation starts at 0 and becomes 7 in the replacement callback, so a rule run too early
  // would have left 0 here.
  EXPECT_EQ(snapshot.rects->front().y, 7);
}

}  // namespace
}  // namespace orvanta
