// The statistics page through the library's exports, on a history whose
// views fall on known local hours (the tests run with TZ=UTC). The test
// library has no language file: a month or weekday shows as its key.
#include "admin/stats_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/admin_library.h"

namespace gallery_test {
namespace {

// One row of the table: its label cell, count cell and bar width.
struct StatsRow {
  std::string label;
  std::string count;
  std::string width;
};

// Returns what lies between the first open at or after from and the next close. *end is set to the
// position of that close, so a caller can go on from there, or to npos when a marker is missing.
// Starting from npos finds nothing and gives "".
std::string text_after(const std::string& text, size_t from, const std::string& open,
                       const std::string& close, size_t* end) {
  const size_t start = text.find(open, from);
  if (start == std::string::npos) {
    *end = std::string::npos;
    return "";
  }
  const size_t stop = text.find(close, start + open.size());
  *end = stop;
  return text.substr(start + open.size(), stop - start - open.size());
}

// Reads the cells in page order, with at moving forward through label, count and width, so the
// three reads must stay in this sequence. The loop ends when no further label cell follows. A page
// without the table gives no rows.
std::vector<StatsRow> rows_of(const std::string& html) {
  std::vector<StatsRow> rows;
  size_t at = html.find("id=\"dailyStats\"");
  while (at != std::string::npos) {
    StatsRow row;
    row.label = text_after(html, at, "<td class=\"nowrap\">", "</td>", &at);
    if (at == std::string::npos) break;
    row.count = text_after(html, at, "<td class=\"number\">", "</td>", &at);
    row.width = text_after(html, at, "width:", "px", &at);
    rows.push_back(row);
  }
  return rows;
}

std::string breadcrumb_of(const std::string& html) {
  size_t end = 0;
  return text_after(html, 0, "id=\"statsTitle\">", "</nav>", &end);
}

// The search starts at the table, so a heading cell earlier in the page is not picked up. Without
// the table the result is "".
std::string head_of(const std::string& html) {
  size_t end = 0;
  return text_after(html, html.find("id=\"dailyStats\""), "<th>", "</th>", &end);
}

class StatsPageTest : public AdminRowsTest {
 protected:
  void SetUp() override {
    // A fatal assertion leaves just the function it is in, so a failed base setup has to be
    // noticed here before the gallery is opened.
    AdminRowsTest::SetUp();
    if (HasFatalFailure()) return;
    // 2021-02-10 08:30; 2024-02-29 12:00; 2024-09-02 10:15, 11:05 twice;
    // 2024-09-30 23:59 twice: 2021 has 1 view, 2024 six.
    std::string sql;
    for (long long t : {1612945800LL, 1709208000LL, 1725272100LL, 1725275100LL, 1725275160LL,
                        1727740740LL, 1727740745LL}) {
      sql += "insert into _history (date, user_id) values (" + std::to_string(t) + ", 'me');";
    }
    ASSERT_NO_FATAL_FAILURE(open_gallery_with(sql));
  }
};

TEST_F(StatsPageTest, YearsLinkToTheirMonthsWithTheLargestBarAt400) {
  const std::string html = admin_page("?page=stats");
  // No template variable or translation mark may reach the browser unresolved.
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(head_of(html), "Year");
  EXPECT_EQ(breadcrumb_of(html), "<a href=\"./admin.html?page=stats\">Overall</a>");
  const std::vector<StatsRow> rows = rows_of(html);
  // Only years with views get a row: 2022 and 2023 are absent, whereas the month, day and hour
  // tables list the empty periods too.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "<a href=\"admin.html?page=stats&year=2021\">2021</a>");
  EXPECT_EQ(rows[0].count, "1");
  // The bar is count / largest count * 400 with one decimal: 1 / 6 * 400 = 66.67, shown as 66.7.
  EXPECT_EQ(rows[0].width, "66.7");
  EXPECT_EQ(rows[1].label, "<a href=\"admin.html?page=stats&year=2024\">2024</a>");
  EXPECT_EQ(rows[1].count, "6");
  EXPECT_EQ(rows[1].width, "400.0");
  // The frame is around it, with the history entry of the menu.
  EXPECT_NE(html.find("id=\"menubar\""), std::string::npos);
  EXPECT_NE(html.find("page=stats&year="), std::string::npos);
}

TEST_F(StatsPageTest, MonthsOfAYearAreLinkedOnlyWhereThereAreViews) {
  const std::string html = admin_page("?page=stats&year=2024");
  EXPECT_EQ(head_of(html), "Month");
  EXPECT_EQ(breadcrumb_of(html), "<a href=\"./admin.html?page=stats\">Overall</a> / 2024");
  const std::vector<StatsRow> rows = rows_of(html);
  ASSERT_EQ(rows.size(), 12u);
  // January has no views, so its label is plain text, its count cell is empty instead of "0" and
  // its bar has no width.
  EXPECT_EQ(rows[0].label, "month1");
  EXPECT_EQ(rows[0].count, "");
  EXPECT_EQ(rows[0].width, "0.0");
  EXPECT_EQ(rows[1].label, "<a href=\"admin.html?page=stats&year=2024&month=2\">month2</a>");
  EXPECT_EQ(rows[1].count, "1");
  // The scale is set by the largest month of this year, September with 5 views: 1 / 5 * 400 = 80.
  EXPECT_EQ(rows[1].width, "80.0");
  EXPECT_EQ(rows[8].label, "<a href=\"admin.html?page=stats&year=2024&month=9\">month9</a>");
  EXPECT_EQ(rows[8].count, "5");
  EXPECT_EQ(rows[8].width, "400.0");
}

TEST_F(StatsPageTest, DaysOfAMonthCarryTheirWeekdays) {
  const std::string html = admin_page("?page=stats&year=2024&month=9");
  EXPECT_EQ(head_of(html), "Day");
  EXPECT_EQ(breadcrumb_of(html),
            "<a href=\"./admin.html?page=stats\">Overall</a> / "
            "<a href=\"./admin.html?page=stats&year=2024\">2024</a> / month9");
  const std::vector<StatsRow> rows = rows_of(html);
  ASSERT_EQ(rows.size(), 30u);
  // Weekdays count from Sunday as day0, and 1 September 2024 was a Sunday.
  EXPECT_EQ(rows[0].label, "1(day0)");
  EXPECT_EQ(rows[1].label, "<a href=\"admin.html?page=stats&year=2024&month=9&day=2\">2(day1)</a>");
  EXPECT_EQ(rows[1].count, "3");
  EXPECT_EQ(rows[1].width, "400.0");
  EXPECT_EQ(rows[29].count, "2");
  // The 30th has 2 views against the 3 of the 2nd: 2 / 3 * 400 = 266.7.
  EXPECT_EQ(rows[29].width, "266.7");
  // Saturday the 7th is day6 and the count starts over at day0 on the 8th.
  EXPECT_EQ(rows[6].label, "7(day6)");
  EXPECT_EQ(rows[7].label, "8(day0)");
}

TEST_F(StatsPageTest, HoursOfADayAreUnlinkedAndTwoDigit) {
  // Zero-padded numbers are accepted, and the breadcrumb link writes them back without the zero,
  // as month=9.
  const std::string html = admin_page("?page=stats&year=2024&month=09&day=02");
  EXPECT_EQ(head_of(html), "Hour");
  EXPECT_EQ(breadcrumb_of(html),
            "<a href=\"./admin.html?page=stats\">Overall</a> / "
            "<a href=\"./admin.html?page=stats&year=2024\">2024</a> / "
            "<a href=\"./admin.html?page=stats&year=2024&month=9\">month9</a> / 2 (day1)");
  const std::vector<StatsRow> rows = rows_of(html);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0].label, "00");
  EXPECT_EQ(rows[10].label, "10");
  EXPECT_EQ(rows[10].count, "1");
  // One view falls in hour 10 and two in hour 11, so hour 10 gets half of the full 400.
  EXPECT_EQ(rows[10].width, "200.0");
  EXPECT_EQ(rows[11].count, "2");
  EXPECT_EQ(rows[11].width, "400.0");
  EXPECT_EQ(rows[23].count, "");
}

// Values that name no real period are dropped, level by level.
TEST_F(StatsPageTest, InvalidPeriodsFallBackToTheLevelAbove) {
  struct Case {
    const char* query;
    const char* head;
    size_t rows;
  };
  // A bad day leaves the month's table: 30 February is dropped and the 29 days of the leap year
  // remain. A bad month leaves the year's twelve rows. A bad year drops everything below it, so in
  // the last case the valid month=9 has no effect and the two years with views are listed.
  const Case cases[] = {
      {"&year=2024&day=5", "Month", 12},  // a day without a month
      {"&year=2024&month=13", "Month", 12},
      {"&year=2024&month=0", "Month", 12},
      {"&year=2024&month=2&day=30", "Day", 29},
      {"&year=2021&month=2", "Day", 28},
      {"&year=2024&month=2", "Day", 29},
      {"&year=abc", "Year", 2},
      {"&year=-1", "Year", 2},
      {"&year=0", "Year", 2},
      {"&year=2024%22%3E&month=9", "Year", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string html = admin_page(std::string("?page=stats") + c.query);
    EXPECT_EQ(head_of(html), c.head);
    EXPECT_EQ(rows_of(html).size(), c.rows);
  }
}

TEST(StatsPieces, LabelsAndBarWidths) {
  // The arguments are the day of the month, then the weekday. The label still carries the
  // template's translation mark, and in the finished page this form shows as "5(day3)" when the
  // language has no text for the key.
  EXPECT_EQ(gallery::stats_day_label(5, 3), "5({'day3'|@translate})");
  EXPECT_EQ(gallery::stats_month_label(9), "{'month9'|@translate}");
  struct Width {
    int count, max;
    const char* expected;
  };
  // 1 / 3 * 400 rounds to 133.3 and 2 / 3 * 400 to 266.7. A largest count of 0 gives "0.0"
  // whatever the count is, so a period without views never leads to a division by zero.
  for (const Width& w : {Width{1, 3, "133.3"}, Width{2, 3, "266.7"}, Width{3, 3, "400.0"},
                         Width{0, 3, "0.0"}, Width{0, 0, "0.0"}, Width{5, 0, "0.0"}}) {
    EXPECT_EQ(gallery::stats_bar_width(w.count, w.max), w.expected) << w.count << "/" << w.max;
  }
}

}  // namespace
}  // namespace gallery_test
