/*
 * Answers with the system time unless a test has stored one.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace gallery::platform {
namespace {

std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixed_time{0};

}  // namespace

int64_t current_unix_time() {
  if (g_fixed.load()) return g_fixed_time.load();
  return static_cast<int64_t>(std::time(nullptr));
}

void set_clock_for_tests(int64_t t) {
  // The time goes in before the flag, so a reader that sees the flag finds the time already set.
  g_fixed_time.store(t);
  g_fixed.store(true);
}

void reset_clock_for_tests() { g_fixed.store(false); }

}  // namespace gallery::platform
