/*
 * Counts the days between a date and 1970-01-01 with integer arithmetic alone and reduces the
 * count to a weekday.
 */
#include "base/civil_date.h"

namespace gallery {
namespace {

// Days from 1970-01-01 to the first of the month (month 1-12).
int64_t days_to_month(int64_t year, int64_t month) {
  // Years are counted from March, so a leap day falls at the end of its year.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

int civil_weekday(int64_t year, int month, int day) {
  int64_t month_index = static_cast<int64_t>(month) - 1;
  // Rounds down for negative indexes too: month 0 gives index -1, hence December of the year
  // before.
  year += month_index >= 0 ? month_index / 12 : (month_index - 11) / 12;
  month_index = ((month_index % 12) + 12) % 12;
  const int64_t days = days_to_month(year, month_index + 1) + day - 1;
  // 1970-01-01 was a Thursday.
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

}  // namespace gallery
