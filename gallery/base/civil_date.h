// The weekday of a calendar date, computed from the date alone (no time
// zone, no C library conversion), so that it holds for every year, before
// 1970 as after it.
#pragma once

#include <cstdint>

namespace gallery {

// The weekday of year-month-day in the proleptic Gregorian calendar:
// 0 Sunday, 1 Monday ... 6 Saturday. Months outside 1-12 and days outside
// the month roll over as calendar arithmetic does (month 13 is January of
// the next year, day 0 the last day of the month before).
int civil_weekday(int64_t year, int month, int day);

}  // namespace gallery
