#include "base/cpu_count.h"

#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/worker_pool.h"

namespace orvanta {
namespace {

// A thread confined to one CPU, as a cpuset or CPUAffinity= confines the player, counts one,
// however many cores the machine has; an unconfined one counts those it may use.
TEST(CpuCount, FollowsTheCpusTheThreadMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
  const Result<unsigned> mayUse = cpusThisThreadMayUse();
  ASSERT_TRUE(mayUse) << mayUse.error().message;
  EXPECT_EQ(*mayUse, static_cast<unsigned>(CPU_COUNT(&all)));
  EXPECT_EQ(usableCpuCount(), *mayUse);

  std::thread([&all] {
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(usableCpuCount(), 1u);
    EXPECT_EQ(defaultWorkerCount(), 1u);
  }).join();
}

}  // namespace
}  // namespace orvanta
