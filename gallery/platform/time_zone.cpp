#include "platform/time_zone.h"

namespace gallery::platform {
namespace {

// 0001-01-01 00:00:00 and 3000-12-31 23:59:59 UTC: the range of dates the
// pages deal in.
constexpr int64_t kFirstUtcTime = -62135596800;
constexpr int64_t kLastUtcTime = 32535215999;
// Years far outside that range are refused before the conversion, so that
// its arithmetic cannot overflow.
constexpr int kFieldYearLimit = 20000;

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
  if (fields.tm_year < -kFieldYearLimit || fields.tm_year > kFieldYearLimit) return -1;
  const time_t t = timegm(&fields);
  if (static_cast<int64_t>(t) < kFirstUtcTime || static_cast<int64_t>(t) > kLastUtcTime) return -1;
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
