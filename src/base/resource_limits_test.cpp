/*
 * Lowers this process's own soft limit first, so that the raise has work to do even where both
 * limits start out equal.
 */
#include "base/resource_limits.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanta {
namespace {

TEST(RaiseOpenFileLimit, SoftLimitReachesTheHardOne) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit lowered = old;
  // The minimum keeps the soft limit valid where the hard one is below 256.
  lowered.rlim_cur = std::min<rlim_t>(old.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  ASSERT_TRUE(raiseOpenFileLimit());
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, old.rlim_max);
  EXPECT_TRUE(raiseOpenFileLimit()) << "nothing to do the second time";
  ::setrlimit(RLIMIT_NOFILE, &old);
}

}  // namespace
}  // namespace orvanta
