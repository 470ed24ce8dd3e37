#include "platform/time_zone.h"

namespace gallery::platform {
namespace {

// 3000-12-31 23:59:59 UTC, the last second the Windows conversion accepts.
constexpr int64_t kLastUtcTime = 32535215999;

}  // namespace

int time_zone_bias_minutes() {
  tzset();
  // timezone holds the standard offset in seconds west; tm_gmtoff would give
  // the offset in force now, daylight saving included, which is not the bias.
  return static_cast<int>(timezone / 60);
}

bool local_time(time_t t, std::tm* out) {
  std::tm fields{};
  if (!localtime_r(&t, &fields)) return false;
  *out = fields;
  return true;
}

bool utc_time(time_t t, std::tm* out) {
  std::tm fields{};
  if (!gmtime_r(&t, &fields)) return false;
  *out = fields;
  return true;
}

int64_t make_utc_time(std::tm fields) {
  time_t t = timegm(&fields);
  // timegm answers -1 both for an error and for 1969-12-31 23:59:59; either
  // way the value is outside the accepted range.
  if (t < 0 || static_cast<int64_t>(t) > kLastUtcTime) return -1;
  return static_cast<int64_t>(t);
}

LocalClock local_clock_now() {
  LocalClock clock;
  std::tm fields{};
  if (!local_time(time(nullptr), &fields)) return clock;
  clock.year = fields.tm_year + 1900;
  clock.month = fields.tm_mon + 1;
  clock.day = fields.tm_mday;
  clock.hour = fields.tm_hour;
  clock.minute = fields.tm_min;
  clock.second = fields.tm_sec;
  return clock;
}

}  // namespace gallery::platform
