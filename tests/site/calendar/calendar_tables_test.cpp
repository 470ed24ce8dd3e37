// The layout of the month grid and the week row for both weekday orders,
// over an empty gallery (every day an empty cell), and the titles that the
// calendar writes.
#include "site/calendar/calendar_tables.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "site/calendar/calendar_day_counts.h"
#include "site/content_reset.h"
#include "site/index_session.h"
#include "support/scoped_env.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

// These are the values passed as first_weekday; the locale test below expects the same codes, 6
// for en_US and 0 for de_DE.
constexpr int kSundayFirst = 6;
constexpr int kMondayFirst = 0;

// The cells of each row of a grid: "b" a blank before the 1st, "t" a blank
// after the last day, "d" a day.
std::vector<std::string> row_shapes(const std::string& cells) {
  std::vector<std::string> rows;
  size_t at = 0;
  // Rows are cut at their own tr tags, and a row that is never closed runs to the end of the text,
  // so its cells are still counted.
  while ((at = cells.find("<tr>", at)) != std::string::npos) {
    at += 4;
    const size_t end = cells.find("</tr>", at);
    const std::string row = cells.substr(at, end == std::string::npos ? end : end - at);
    std::string shape;
    for (size_t c = row.find("<td"); c != std::string::npos; c = row.find("<td", c + 1)) {
      // The two kinds of blank differ only by the space inside the opening tag, so the exact text
      // is compared: 9 characters for the leading blank, 8 for the trailing one. Everything else
      // counts as a day, full or empty.
      if (row.compare(c, 9, "<td ></td") == 0)
        shape += 'b';
      else if (row.compare(c, 8, "<td></td") == 0)
        shape += 't';
      else
        shape += 'd';
    }
    // A row without cells is kept as an empty string, which lets the tests expect an empty last
    // week.
    rows.push_back(shape);
  }
  return rows;
}

// Gives noon of the date in the process's current time zone, so the zone must be set before the
// call. Month and day count from 1.
int64_t local_time_of(int year, int month, int day) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = 12;
  // With -1, mktime works out daylight saving itself. A 0 would turn noon in a Berlin July into
  // 13:00 local time.
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

class CalendarTablesTest : public SitePageDbFixture {
 protected:
  // Renders the grid of the month that contains the given day, for the creation-date listing with
  // initial search criteria.
  std::string cells(int first_weekday, int year, int month, int day = 1) {
    gallery::IndexQuery query;
    query.created_list = "1";
    return gallery::render_month_calendar_cells(query, gallery::SearchCriteria_init(), "created",
                                                first_weekday, local_time_of(year, month, day));
  }
  // As a member it is in place before the test body runs, so local_time_of and the rendering work
  // in the same zone.
  ScopedTimeZone zone_{"Europe/Berlin"};
};

// The leading blanks are the distance from the first weekday to the 1st. September 2019 began on a
// Sunday: Monday first gives 6 blanks, and 6 + 30 = 36 cells make five full rows and one day in a
// sixth. Sunday first gives no blank, so 30 days leave two in the fifth row. March 1965 with
// Sunday first expects an empty row even after a partly filled fifth one.
TEST_F(CalendarTablesTest, MonthGridRowsForBothWeekdayOrders) {
  const std::string d7 = "ddddddd";
  struct Case {
    int first_weekday, year, month;
    std::vector<std::string> rows;
  } cases[] = {
      // The 1st is a Sunday: no blank, five rows, the last ends in blanks.
      {kSundayFirst, 2019, 9, {d7, d7, d7, d7, "ddttttt"}},
      {kMondayFirst, 2019, 9, {"bbbbbbd", d7, d7, d7, d7, "dtttttt"}},
      // Four full weeks, then an empty fifth row.
      {kMondayFirst, 2021, 2, {d7, d7, d7, d7, ""}},
      // The 31st ends the fifth row; the sixth is empty.
      {kMondayFirst, 2019, 3, {"bbbbddd", d7, d7, d7, d7, ""}},
      // Before 1970: 1 March 1965 was a Monday.
      {kMondayFirst, 1965, 3, {d7, d7, d7, d7, "dddtttt"}},
      {kSundayFirst, 1965, 3, {"bdddddd", d7, d7, d7, "ddddttt", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + " first " +
                 std::to_string(c.first_weekday));
    const std::string grid = cells(c.first_weekday, c.year, c.month);
    EXPECT_EQ(row_shapes(grid), c.rows) << grid;
    // The closing row tag is 5 characters long, so this demands that nothing follows the last row.
    EXPECT_EQ(grid.rfind("</tr>"), grid.size() - 5);
  }
  // The day of the month time does not matter, nor a summer month.
  EXPECT_EQ(cells(kMondayFirst, 2019, 9, 17), cells(kMondayFirst, 2019, 9, 1));
  // 1 July 2023 was a Saturday, hence five blanks with Monday first, although the time passed is
  // that of the 31st.
  EXPECT_EQ(row_shapes(cells(kMondayFirst, 2023, 7, 31)).front(), "bbbbbdd");
}

TEST_F(CalendarTablesTest, DaysWithoutImagesShowTheirNumber) {
  const std::string grid = cells(kMondayFirst, 2021, 2);
  for (int day = 1; day <= 28; ++day)
    EXPECT_NE(grid.find("<td class=\"calDayCellEmpty\">" + std::to_string(day) + "</td>\r\n"),
              std::string::npos)
        << day;
  // February 2021 has 28 days, so numbering must stop there.
  EXPECT_EQ(grid.find(">29<"), std::string::npos);
}

TEST_F(CalendarTablesTest, WeekRowFollowsTheWeekdayOrder) {
  gallery::IndexQuery query;
  query.created_list = "1";
  const gallery::SearchCriteria criteria = gallery::SearchCriteria_init();
  for (int first : {kSundayFirst, kMondayFirst}) {
    // The week row needs no blanks: it has seven cells in either order, and with no images in the
    // gallery none is marked full.
    const std::string row =
        gallery::render_week_calendar_row(query, criteria, "created", first, "2023");
    EXPECT_EQ(row_shapes(row), std::vector<std::string>{"ddddddd"});
    EXPECT_EQ(row.find("calDayCellFull"), std::string::npos);
  }
}

TEST_F(CalendarTablesTest, HeadersOfTheLocales) {
  struct Case {
    const char* locale;
    int code;
    const char* first_day;
  } cases[] = {{"en_US.UTF-8", 6, "{'day0'|@translate}"},
               {"de_DE.UTF-8", 0, "{'day1'|@translate}"},
               {"ar_EG.UTF-8", 5, "{'day1'|@translate}"}};  // Saturday: Monday first
  for (const Case& c : cases) {
    // The locale changes on every pass within one process, so the header must be worked out from
    // the environment at each call and not remembered from the first.
    ScopedEnv locale("LC_ALL", c.locale);
    // Starts at a value no case expects, so a code that is left unset fails the comparison.
    int code = -1;
    std::string header;
    EXPECT_EQ(gallery::load_calendar_week_header(&code, &header), 0);
    EXPECT_EQ(code, c.code) << c.locale;
    // The first header cell of all must be the one of the expected day; equal positions prove it.
    EXPECT_EQ(header.find("<th>"), header.find(std::string("<th>") + c.first_day)) << c.locale;
  }
}

TEST_F(CalendarTablesTest, TitlesNameOnlyWeekdayNumbers) {
  const gallery::CalendarDayCounts& calendar = gallery::calendar_day_counts();
  gallery::IndexQuery query;
  query.posted_list = "1";
  for (const char* week : {"0", "6"}) {
    // The week number reaches the title through read_calendar_params, which takes it from the raw
    // query text.
    query.query = std::string("posted_list=1&cal=weekly&posted=2023&week=") + week;
    EXPECT_NE(calendar
                  .render_calendar_title(query, "posted", gallery::read_calendar_params(query),
                                         "2023", "", "")
                  .find(std::string("{'day") + week + "'|@translate} 2023"),
              std::string::npos);
  }
  // Besides 7, just past the range, there is a two-digit number that begins with a valid digit,
  // markup, and a text that would end the translation placeholder early.
  for (const char* week : {"7", "12", "<b>", "0'|@translate}{'x"}) {
    query.query = std::string("posted_list=1&cal=weekly&posted=2023&week=") + week;
    const std::string title = calendar.render_calendar_title(
        query, "posted", gallery::read_calendar_params(query), "2023", "", "");
    EXPECT_EQ(title.find("{'day"), std::string::npos) << week;
    // With the weekday dropped, the title falls back to the year alone.
    EXPECT_NE(title.find("<span class=\"calInHere\">2023</span>"), std::string::npos) << title;
  }
  // A day: the trail of year and month links, then the day.
  query.query = "posted_list=1&cal=calendar&posted=2019-3-7";
  const std::string trail = calendar.render_calendar_title(
      query, "posted", gallery::read_calendar_params(query), "2019", "3", "7");
  EXPECT_NE(trail.find("{'Post date'|@translate}"), std::string::npos);
  EXPECT_NE(trail.find("posted=2019\"><span class=\"show-for-print\">2019</span></a> / "),
            std::string::npos)
      << trail;
  // Year and month are links, each to its own shorter date, while the day closes the trail as
  // plain text.
  EXPECT_NE(trail.find("posted=2019-3\"><span class=\"show-for-print\">{'month3'|@translate}"
                       "</span></a> / 7"),
            std::string::npos)
      << trail;
}

TEST_F(CalendarTablesTest, ViewSwitchTicksTheCurrentView) {
  const gallery::CalendarDayCounts& calendar = gallery::calendar_day_counts();
  gallery::IndexQuery query;
  query.created_list = "1";
  struct Case {
    const char* view;
    const char* shown;  // the tick left visible
    const char* title;
  } cases[] = {{"calendar", "calendar", "chronology_monthly_calendar"},
               {"weekly", "weekly", "chronology_weekly_list"},
               {"list", "list", "chronology_monthly_list"},
               {"Calendar", "list", "chronology_monthly_list"},
               {"", "list", "chronology_monthly_list"}};
  // View names are matched exactly: a capital letter or an empty value gives the monthly list.
  for (const Case& c : cases) {
    query.query = std::string("created_list=1&cal=") + c.view;
    const std::string box = calendar.render_calendar_view_switch(
        query, gallery::read_calendar_params(query).view, "2019-3");
    EXPECT_EQ(box.find("g='"), std::string::npos) << c.view;
    EXPECT_NE(box.find("<span class=\"calViewTick\" >&#10004;</span> <a href=\"./index.html?"
                       "home=1&amp;created_list=1&amp;posted=2019-3&amp;cal=" +
                       std::string(c.shown)),
              std::string::npos)
        << box;
    // Three views share the box, so one visible tick means exactly two hidden ones.
    int hidden = 0;
    for (size_t at = box.find("visibility:hidden"); at != std::string::npos;
         at = box.find("visibility:hidden", at + 1))
      ++hidden;
    EXPECT_EQ(hidden, 2) << c.view;
    EXPECT_NE(box.find(std::string("{'") + c.title + "'|@translate}</a>"), std::string::npos)
        << box;
  }
}

TEST_F(CalendarTablesTest, ContentResetForgetsTheListingAndTheCounts) {
  gallery::IndexQuery query;
  query.created_list = "1";
  query.query = "created_list=1&cal=calendar";
  const gallery::SearchCriteria criteria = gallery::SearchCriteria_init();
  gallery::CalendarDayCounts& calendar = gallery::calendar_day_counts();
  // The calendar object is shared by the whole process, so counts left by an earlier test are
  // dropped first.
  gallery::reset_after_content_change();
  // An empty gallery has no dated image: nothing is set.
  gallery::CalendarNavigation navigation =
      calendar.build_calendar_navigation(gallery::CalendarBar::kYearsAndMonths, query, criteria);
  EXPECT_TRUE(navigation.empty);
  EXPECT_EQ(navigation.count, 0);
  EXPECT_TRUE(navigation.date.empty());
  EXPECT_TRUE(navigation.bar.empty());

  // One image of 1965-03-10 in an album.
  add_album(1, "old");
  // The time is 12:00 UTC on 10 March 1965; the day column set below holds the midnight UTC that
  // starts the same day, 43200 seconds earlier.
  add_image(1, 0, -151848000);
  link_album(1, 1);
  exec("update _images set date_creation_day = -151891200 where id = 1");
  // The counts of the same listing follow the write at once ...
  EXPECT_FALSE(
      calendar.build_calendar_navigation(gallery::CalendarBar::kYearsAndMonths, query, criteria)
          .empty);
  // ... and a content reset forgets the listing and the counts.
  gallery::IndexSession& session = gallery::index_session();
  // Both fields get recognisable values, so the checks after the reset can tell a cleared field
  // from one that was kept.
  session.last_query = query;
  session.calendar_month = 12345;
  gallery::reset_after_content_change();
  EXPECT_TRUE(session.last_query.created_list.empty());
  EXPECT_EQ(session.calendar_month, 12345);  // the calendar's month stays
  EXPECT_TRUE(calendar.day_counts().empty());
  navigation =
      calendar.build_calendar_navigation(gallery::CalendarBar::kYearsAndMonths, query, criteria);
  EXPECT_FALSE(navigation.empty);
  EXPECT_EQ(navigation.count, 1);
  // The query names no date, so the month comes from the only image, written without a leading
  // zero.
  EXPECT_EQ(navigation.date, "1965-3");
  EXPECT_EQ(navigation.month_time, local_time_of(1965, 3, 1) - 12 * 3600);  // local midnight
  EXPECT_NE(navigation.bar.find(
                "<option value=\"./index.html?home=1&amp;created_list=1&amp;cal=calendar&amp;"
                "posted=1965\" selected=\"selected\">1965 (1)</option>"),
            std::string::npos)
      << navigation.bar;
  // The link is kept with plain ampersands, whereas the same address in the bar's option above is
  // escaped for HTML.
  EXPECT_EQ(navigation.year_link, "./index.html?home=1&created_list=1&cal=calendar&posted=1965");
  // Leaves no listing or counts of this test's gallery in the shared objects for the tests that
  // run next.
  gallery::reset_after_content_change();
}

}  // namespace
}  // namespace gallery_test
