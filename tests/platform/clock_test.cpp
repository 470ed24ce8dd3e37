/*
 * Checks that the clock reads the system time until a fixed time is set, and again after the
 * reset.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using gallery::platform::current_unix_time;

TEST(Clock, FollowsTheSystemClockUntilATestFixesIt) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t now = current_unix_time();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);

  for (int64_t t : {int64_t{0}, int64_t{-86400}, int64_t{1700000000}}) {
    gallery::platform::set_clock_for_tests(t);
    EXPECT_EQ(current_unix_time(), t);
  }
  // The fixed time outlasts the set call, so it must be undone here.
  gallery::platform::reset_clock_for_tests();
  EXPECT_GE(current_unix_time(), before);
}

}  // namespace
