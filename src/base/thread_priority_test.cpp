/*
 * Checks that lowering the priority affects the calling thread and the threads it starts later,
 * and stops at nice 19. The lowering happens in a thread of its own, because without privilege the
 * test's main thread could not raise itself back.
 */
#include "base/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace orvanta {
namespace {

TEST(ThreadPriority, LowersOnlyTheCallingThreadAndWhatItStarts) {
  const Result<int> before = callingThreadNice();
  ASSERT_TRUE(before);
  // Starting as failures, these show up in the check after the join if the thread stops early.
  Result<int> lowered = fail("not run");
  Result<int> child = fail("not run");
  Result<int> capped = fail("not run");
  std::thread([&] {
    ASSERT_TRUE(lowerCallingThreadPriority(3));
    lowered = callingThreadNice();
    std::thread([&] { child = callingThreadNice(); }).join();
    ASSERT_TRUE(lowerCallingThreadPriority(100));
    capped = callingThreadNice();
  }).join();
  ASSERT_TRUE(lowered && child && capped);
  // From nice 0 this expects 3; from 18 it expects 19, not 21.
  EXPECT_EQ(*lowered, std::min(*before + 3, 19));
  EXPECT_EQ(*child, *lowered) << "a thread started afterwards inherits the lowered priority";
  EXPECT_EQ(*capped, 19) << "lowered as far as Linux goes, not failed";
  // -100 lies outside the nice range, so a failed lookup cannot pass for a match.
  EXPECT_EQ(callingThreadNice().value_or(-100), *before) << "the other threads keep theirs";
}

}  // namespace
}  // namespace orvanta
