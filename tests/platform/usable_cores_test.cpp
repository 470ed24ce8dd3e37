#include "platform/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace gallery::platform {
namespace {

// Runs `body` with the calling thread's affinity narrowed to the first
// `count` cores it may use now, then puts the mask back.
template <typename Body>
void with_cores(int count, Body body) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  int taken = 0;
  for (size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &saved)) continue;
    CPU_SET(cpu, &narrowed);
    ++taken;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
  body();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(UsableCores, FollowsTheAffinityMaskNotTheMachine) {
  cpu_set_t now;
  ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
  const int allowed = CPU_COUNT(&now);
  EXPECT_EQ(usable_cores(), allowed);
  with_cores(1, [] { EXPECT_EQ(usable_cores(), 1); });
  if (allowed >= 2) with_cores(2, [] { EXPECT_EQ(usable_cores(), 2); });
  EXPECT_EQ(usable_cores(), allowed);
}

}  // namespace
}  // namespace gallery::platform
