#include "storage/calendar_params.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

TEST(CalendarParamsTest, ReadsTheThreeParametersAsTyped) {
  IndexQuery query = IndexQuery_init();
  query.query = "category=4&cal=weekly&posted=2023-05&week=3&xcal=calendar";
  CalendarParams params = read_calendar_params(query);
  EXPECT_EQ(params.cal, "weekly");
  EXPECT_EQ(params.week, "3");
  EXPECT_EQ(params.posted, "2023-05");

  // Absent ones are empty; values stay raw (no URL decoding).
  query.query = "posted=2023%2D05";
  params = read_calendar_params(query);
  EXPECT_EQ(params.cal, "");
  EXPECT_EQ(params.week, "");
  EXPECT_EQ(params.posted, "2023%2D05");
}

TEST(CalendarParamsTest, OnlyOneDigitFromZeroToSixIsAWeekday) {
  const struct {
    const char* week;
    bool weekday;
  } cases[] = {
      {"0", true},   {"6", true},   {"3", true},  {"7", false},  {"", false},
      {"06", false}, {"-1", false}, {"a", false}, {"1 ", false}, {"%31", false},
  };
  for (const auto& c : cases) {
    CalendarParams params;
    params.week = c.week;
    EXPECT_EQ(params.has_weekday(), c.weekday) << '"' << c.week << '"';
  }
}

}  // namespace
}  // namespace gallery
