#include "base/civil_date.h"

#include <gtest/gtest.h>

#include <ctime>

namespace gallery {
namespace {

TEST(CivilDateTest, WeekdaysOfKnownDates) {
  // clang-format off
  struct Case {
    int64_t year;
    int month, day, weekday;
  } cases[] = {
      {1970, 1, 1, 4},    // Thursday
      {1969, 12, 31, 3},  // the day before the epoch
      {1965, 3, 1, 1},    // Monday
      {1900, 1, 1, 1},    // not a leap year
      {2000, 2, 29, 2},   // a leap day of a century year
      {2019, 9, 1, 0},    // Sunday
      {2021, 2, 1, 1},    // Monday
      {2019, 3, 1, 5},    // Friday
      {1, 1, 1, 1},       // the first day of the era
      {9999, 12, 31, 5},
      {2023, 13, 1, 1},   // January 2024
      {2024, 3, 0, 4},    // 29 February 2024
      {2024, 0, 1, 5},    // December 2023
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(civil_weekday(c.year, c.month, c.day), c.weekday)
        << c.year << "-" << c.month << "-" << c.day;
}

TEST(CivilDateTest, AgreesWithTheCLibraryOverCenturies) {
  // Every 13th day from 1800 to 2200, against the UTC conversion.
  for (int64_t t = -5364662400; t < 7258118400; t += 13 * 86400) {
    const time_t when = static_cast<time_t>(t);
    std::tm fields{};
    ASSERT_NE(gmtime_r(&when, &fields), nullptr);
    ASSERT_EQ(civil_weekday(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
              fields.tm_wday)
        << t;
  }
}

}  // namespace
}  // namespace gallery
