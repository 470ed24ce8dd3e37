// The current time as the pages read it ("posted within the last week"),
// with a seam through which a test fixes it.
#pragma once

#include <cstdint>

namespace gallery::platform {

// Seconds since 1970-01-01 00:00:00 UTC: the system clock, or the time a
// test has set.
int64_t current_unix_time();

// Test seam: current_unix_time() returns `t` from now on, until
// reset_clock_for_tests() returns it to the system clock.
void set_clock_for_tests(int64_t t);
void reset_clock_for_tests();

}  // namespace gallery::platform
