// The computer's time zone and clock: the standard-time bias, thread-safe
// conversions between Unix times and calendar fields, and the local clock.
#pragma once

#include <cstdint>
#include <ctime>

namespace gallery::platform {

// Minutes west of UTC of the zone's standard time (UTC = local + bias), the
// sign and meaning of the Windows time-zone Bias: 300 in New York, -60 in
// Berlin, -480 in Shanghai, all the year round. Re-reads TZ on every call.
int time_zone_bias_minutes();

// Calendar fields of t in the local zone / in UTC; false (and *out
// untouched) when t cannot be broken down. The local zone is the one the
// C library last read from TZ (at its first use, or in
// time_zone_bias_minutes): a later change of TZ needs that call first.
bool local_time(time_t t, std::tm* out);
bool utc_time(time_t t, std::tm* out);

// The Unix time of the fields read as UTC, out-of-range fields normalised
// (month 13 is January of the next year, day 0 the last day of the previous
// month); tm_wday, tm_yday and tm_isdst are ignored. Times before 1970 are
// negative, as they are: calendar days of 1965 are real days. The result is
// -1 outside 0001-01-01 00:00:00 to 3000-12-31 23:59:59 UTC (-1 is also the
// last second of 1969, which no midnight ever is).
int64_t make_utc_time(std::tm fields);

// The local clock as the log line writes it.
struct LocalClock {
  int year = 0;    // four digits
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60
};

// The current local date and time; all fields 0 when the clock cannot be
// broken down.
LocalClock local_clock_now();

}  // namespace gallery::platform
