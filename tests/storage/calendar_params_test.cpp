/*
 * Feeds raw query strings to read_calendar_params() and checks the view, week and posted values
 * that come back. The queries start from IndexQuery_init() with just the query text set on top.
 * The weekday check skips the parsing and sets week directly.
 */
#include "storage/calendar_params.h"

#include <gtest/gtest.h>

namespace gallery {
namespace {

TEST(CalendarParamsTest, ReadsTheThreeParametersAsTyped) {
  IndexQuery query = IndexQuery_init();
  // "xcal" ends in "cal" and comes later in the text, so a search that ignored where a parameter
  // name begins could give calendar instead of weekly.
  query.query = "category=4&cal=weekly&posted=2023-05&week=3&xcal=calendar";
  CalendarParams params = read_calendar_params(query);
  EXPECT_EQ(params.view, CalendarView::kWeekly);
  EXPECT_EQ(params.view_text(), "weekly");
  EXPECT_EQ(params.week, "3");
  EXPECT_EQ(params.posted, "2023-05");

  // Absent ones are empty; values stay raw (no URL decoding).
  query.query = "posted=2023%2D05";
  params = read_calendar_params(query);
  EXPECT_EQ(params.view, CalendarView::kNone);
  EXPECT_EQ(params.view_text(), "");
  EXPECT_EQ(params.week, "");
  EXPECT_EQ(params.posted, "2023%2D05");
}

// Links write the view back as it was typed: a named view by its name, any
// other text unchanged (case and escapes included).
TEST(CalendarParamsTest, ViewsAreNamedExactlyAndWrittenBackAsTyped) {
  // "weekl%79" would decode to "weekly"; it stays unnamed because names are compared with the text
  // before decoding.
  const struct {
    const char* query;
    CalendarView view;
    const char* text;
  } cases[] = {
      {"cal=list", CalendarView::kList, "list"},
      {"cal=calendar", CalendarView::kCalendar, "calendar"},
      {"cal=weekly&week=2", CalendarView::kWeekly, "weekly"},
      {"cal=", CalendarView::kNone, ""},
      {"xcal=weekly", CalendarView::kNone, ""},
      {"cal=Calendar", CalendarView::kUnnamed, "Calendar"},
      {"cal=weekl%79", CalendarView::kUnnamed, "weekl%79"},
      {"cal=\"><b>", CalendarView::kUnnamed, "\"><b>"},
  };
  for (const auto& c : cases) {
    IndexQuery query = IndexQuery_init();
    query.query = c.query;
    const CalendarParams params = read_calendar_params(query);
    EXPECT_EQ(params.view, c.view) << c.query;
    EXPECT_EQ(params.view_text(), c.text) << c.query;
  }
}

TEST(CalendarParamsTest, OnlyOneDigitFromZeroToSixIsAWeekday) {
  // Value and length both count: "7" is one digit out of range, "06" is in range as a number but
  // has two characters.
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
    // The quotes make the empty value and the trailing space of "1 " visible in a failure message.
    EXPECT_EQ(params.has_weekday(), c.weekday) << '"' << c.week << '"';
  }
}

}  // namespace
}  // namespace gallery
