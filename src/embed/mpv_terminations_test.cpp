/*
 * Checks the reported age with a clock moved by hand and ends held back by promises.
 */
#include "embed/mpv_terminations.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvanta {
namespace {

using std::chrono::seconds;

TEST(MpvTerminations, TellsHowLongTheOldestEndStillRunningHasRun) {
  MpvTerminations::Clock::time_point now{};
  MpvTerminations terminations([&] { return now; });
  EXPECT_FALSE(terminations.oldestRunning());

  std::promise<void> releaseFirst;
  std::promise<void> releaseSecond;
  // Shared futures can be copied, which a lambda stored in std::function must be.
  std::shared_future<void> first = releaseFirst.get_future().share();
  std::shared_future<void> second = releaseSecond.get_future().share();
  terminations.run([first] { first.wait(); });
  now += seconds(3);
  terminations.run([second] { second.wait(); });
  now += seconds(4);
  // Started at 0 and 3 s, with the clock now at 7 s.
  EXPECT_EQ(terminations.oldestRunning(), seconds(7)) << "the first end is the oldest";

  releaseFirst.set_value();
  while (terminations.oldestRunning() == seconds(7)) std::this_thread::yield();
  // The second end remains: 7 - 3 = 4 s.
  EXPECT_EQ(terminations.oldestRunning(), seconds(4));
  releaseSecond.set_value();
  while (terminations.oldestRunning()) std::this_thread::yield();
}

}  // namespace
}  // namespace orvanta
