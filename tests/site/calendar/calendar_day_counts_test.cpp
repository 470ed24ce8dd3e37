// The calendar of the index page through the library's exports, on the
// shared test media (plus one photo taken in 1965): the month grid, the
// year selector and month bar, the weekly list, in two time
// zones and across daylight-saving changes.
#include "site/calendar/calendar_day_counts.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/calendar_page_fixture.h"
#include "support/test_media_fixture.h"

namespace gallery_test {
namespace {

// The creation day of each photo is its local date: the photo of
// 2021-03-27 22:30 UTC is on the 27th in Berlin (the night before the clocks
// go forward) and on the 28th in Shanghai.
struct ZoneCase {
  const char* zone;
  int march_2021_day;
};

class CalendarZoneTest : public CalendarPageTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(CalendarZoneTest, MonthGridsFollowTheLocalDates) {
  const ZoneCase& c = GetParam();
  open(c.zone);
  if (HasFatalFailure()) return;

  const std::vector<DayCell> march =
      day_cells(grid_after("created_list=1&cal=calendar&posted=2021-3"));
  ASSERT_EQ(march.size(), 31u);
  for (const DayCell& d : march) EXPECT_EQ(d.full, d.day == c.march_2021_day) << d.day;
  expect_counts_match_listings(march);

  const std::vector<DayCell> july =
      day_cells(grid_after("created_list=1&cal=calendar&posted=2023-7"));
  ASSERT_EQ(july.size(), 31u);
  std::map<int, int> full;
  for (const DayCell& d : july)
    if (d.full) full[d.day] = d.count;
  EXPECT_EQ(full, (std::map<int, int>{{14, 4}, {15, 1}}));
  expect_counts_match_listings(july);
  // The day's link names the day without leading zeros, in the grid view.
  EXPECT_NE(july[13].link.find("cal=calendar&posted=2023-7-14"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Zones, CalendarZoneTest,
                         ::testing::Values(ZoneCase{"Europe/Berlin", 27},
                                           ZoneCase{"Asia/Shanghai", 28}),
                         [](const ::testing::TestParamInfo<ZoneCase>& param) {
                           return std::string(param.param.march_2021_day == 27 ? "Berlin"
                                                                               : "Shanghai");
                         });

// Month times are real local midnights: in Dublin, whose winter time is the
// one with the daylight-saving flag, a midnight taken as "no daylight
// saving" would fall in November.
TEST_F(CalendarPageTest, DaylightSavingNeverMovesTheMonth) {
  open("Europe/Dublin");
  if (HasFatalFailure()) return;
  const std::vector<DayCell> december =
      day_cells(grid_after("created_list=1&cal=calendar&posted=2022-12"));
  ASSERT_EQ(december.size(), 31u);
  EXPECT_TRUE(december[23].full);
  EXPECT_EQ(december[23].count, 2);
  expect_counts_match_listings(december);
  // The same through the bar reply, and in summer time.
  const LoadedLibrary::Reply bar =
      get("/index.html?created_list=1&cal=calendar&posted=2023-7&act=bar");
  EXPECT_NE(bar.body.find("\"nb_images\": \"5\""), std::string::npos) << bar.body;
  const std::vector<DayCell> july = day_cells(page("/index.html?act=cal"));
  ASSERT_EQ(july.size(), 31u);
  EXPECT_TRUE(july[13].full);
}

// Months before 1970 are real months, laid out by their own weekdays: the
// 1st of March 1965 was a Monday.
TEST_F(CalendarPageTest, MonthsBefore1970) {
  open("Europe/Berlin", "de_DE.UTF-8");
  if (HasFatalFailure()) return;
  const std::string grid = grid_after("created_list=1&cal=calendar&posted=1965-3");
  const std::vector<DayCell> march = day_cells(grid);
  ASSERT_EQ(march.size(), 31u);
  for (const DayCell& d : march) EXPECT_EQ(d.full, d.day == 10) << d.day;
  EXPECT_EQ(march[9].count, 1);
  expect_counts_match_listings(march);
  // Monday first: no blank before the 1st, five weeks.
  EXPECT_EQ(count_of(grid, "<td ></td>"), 0);
  EXPECT_EQ(count_of(grid, "<tr>"), 1 + 5);  // the header row and the weeks

  const std::vector<DayCell> may =
      day_cells(grid_after("created_list=1&cal=calendar&posted=1968-5"));
  ASSERT_EQ(may.size(), 31u);
  EXPECT_TRUE(may[0].full);
  expect_counts_match_listings(may);

  // The year selector and the bar list those years and months too.
  const std::string html = page("/index.html?created_list=1&cal=calendar&posted=1965-3");
  EXPECT_NE(html.find(">1965 (1)</option>"), std::string::npos);
  EXPECT_NE(html.find(">1968 (1)</option>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"calItem calItemShown\">March (1)</span>"), std::string::npos);
}

TEST_F(CalendarPageTest, SundayFirstLocaleShiftsTheGrid) {
  open("UTC", "en_US.UTF-8");
  if (HasFatalFailure()) return;
  const std::string grid = grid_after("created_list=1&cal=calendar&posted=1965-3");
  // Sunday first: the Monday 1st has one blank before it; six weeks.
  EXPECT_EQ(grid.find("<th>Sunday</th>") < grid.find("<th>Monday</th>"), true);
  EXPECT_EQ(count_of(grid, "<td ></td>"), 1);
  EXPECT_EQ(count_of(grid, "<tr>"), 1 + 6);
}

TEST_F(CalendarPageTest, NavigationOfTheMonthCalendar) {
  open("Europe/Berlin");
  if (HasFatalFailure()) return;
  // Without posted=: the latest month with images, in its year.
  std::string html = page("/index.html?created_list=1&cal=calendar");
  EXPECT_NE(html.find("<select id=\"selyear\""), std::string::npos);
  for (const char* year :
       {"1965 (1)", "1968 (1)", "2020 (1)", "2021 (1)", "2022 (2)", "2023 (7)", "2024 (1)"})
    EXPECT_NE(html.find(std::string(">") + year + "</option>"), std::string::npos) << year;
  EXPECT_NE(html.find("selected=\"selected\">2024 (1)</option>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"calItem calItemShown\">January (1)</span>"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"ifr\""), std::string::npos);
  EXPECT_NE(html.find("act=cal&amp;created_list=1&amp;cal=calendar"), std::string::npos);
  EXPECT_EQ(html.find("id=\"thumbnailscript\""), std::string::npos);
  // The last month has no next link; its previous one is in another year.
  EXPECT_EQ(html.find("class=\"next\""), std::string::npos);
  EXPECT_NE(html.find("posted=2023-8\" rel=\"prev\">&larr; August 2023"), std::string::npos);

  // Leading zeros are read and dropped; both neighbours are linked.
  html = page("/index.html?created_list=1&cal=calendar&posted=2023-07");
  EXPECT_NE(html.find("<span class=\"calItem calItemShown\">July (5)</span>"), std::string::npos);
  EXPECT_NE(html.find("posted=2023-8\">August</a> (2)"), std::string::npos);
  EXPECT_NE(html.find("posted=2022-12\" rel=\"prev\""), std::string::npos);
  EXPECT_NE(html.find("posted=2023-8\" rel=\"next\""), std::string::npos);
  EXPECT_NE(html.find("class=\"calendarTitle\""), std::string::npos);
  EXPECT_NE(html.find("calInHere"), std::string::npos);
  const size_t bar = html.find("<div id=\"calMonth\"");
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(html.substr(bar, html.find("</select>", bar) - bar).find("2023-07"), std::string::npos);
  const size_t heading = html.find("class=\"calendarTitle\"");
  EXPECT_EQ(html.substr(heading, html.find("</h2>", heading) - heading).find("2023-07"),
            std::string::npos);

  // A year without images: the clock's month in that year, nothing selected,
  // no month in the bar, no neighbours.
  html = page("/index.html?created_list=1&cal=calendar&posted=2019");
  EXPECT_EQ(html.find("selected=\"selected\""), std::string::npos);
  EXPECT_EQ(html.find("class=\"calItem"), std::string::npos);
  EXPECT_EQ(html.find("rel=\"prev\""), std::string::npos);

  // A day: no bar and no neighbours; the day's images are listed.
  html = page("/index.html?created_list=1&cal=calendar&posted=2023-7-14");
  EXPECT_EQ(html.find("id=\"selyear\""), std::string::npos);
  EXPECT_EQ(html.find("article-nav"), std::string::npos);
  EXPECT_EQ(picture_ids(html).size(), 4u);

  // Numbers far too long for an int stay plain numbers.
  EXPECT_EQ(get("/index.html?created_list=1&cal=calendar&posted=99999999999-99999999999").result,
            0);
}

TEST_F(CalendarPageTest, PostingCalendarAndWeeklyList) {
  open("Europe/Berlin");
  if (HasFatalFailure()) return;
  // Every item was posted on 4 May 2024.
  const int posted =
      static_cast<int>(std::count_if(media_.items.begin(), media_.items.end(),
                                     [](const MediaItem& i) { return i.imported; })) +
      1;
  std::string html = page("/index.html?posted_list=1&cal=calendar");
  EXPECT_NE(html.find(">2024 (" + std::to_string(posted) + ")</option>"), std::string::npos);
  const std::vector<DayCell> may = day_cells(page("/index.html?act=cal"));
  ASSERT_EQ(may.size(), 31u);
  EXPECT_TRUE(may[3].full);
  EXPECT_EQ(may[3].count, posted);

  // The weekly list: one cell per weekday with images, Monday first; each
  // leads to exactly the images of that weekday.
  html = page("/index.html?created_list=1&cal=weekly&posted=2023");
  static const std::regex weekday(
      R"re(<td class="calDayCellFull">.*?href="([^"]*week=(\d))".*?title="(\d+) photos?")re");
  std::map<int, int> counts;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), weekday);
       it != std::sregex_iterator(); ++it) {
    const int day = std::stoi((*it)[2]);
    counts[day] = std::stoi((*it)[3]);
    const std::string listing = page(decode_amp((*it)[1]).substr(1));
    EXPECT_EQ(static_cast<int>(picture_ids(listing).size()), counts[day]) << day;
  }
  // 2023: Friday 14 July (4), Saturday 15 July (1), Wednesday 2 August (2).
  EXPECT_EQ(counts, (std::map<int, int>{{3, 2}, {5, 4}, {6, 1}}));
  EXPECT_EQ(html.find("id=\"thumbnailscript\""), std::string::npos);

  // A weekday's listing is titled with its name. A week= that is no weekday
  // number selects nothing, and never reaches the page.
  html = page("/index.html?created_list=1&cal=weekly&posted=2023&week=5");
  EXPECT_NE(html.find("Friday 2023"), std::string::npos);
  for (const char* week : {"7", "%3Cb%3E", "12"}) {
    html = page(std::string("/index.html?created_list=1&cal=weekly&posted=2023&week=") + week);
    EXPECT_EQ(html.find(std::string("day") + week), std::string::npos) << week;
    EXPECT_TRUE(picture_ids(html).empty()) << week;
  }
}

// The day counts are kept while the listing stays the same, and read
// afresh after a change of the gallery's content: here an import from the
// local-file viewer's dialog.
TEST_F(CalendarPageTest, ImportReadsTheCountsAgain) {
  open("Europe/Berlin");
  if (HasFatalFailure()) return;
  const std::string july = "/index.html?created_list=1&cal=calendar&posted=2023-7";
  EXPECT_NE(page(july).find("July (5)"), std::string::npos);
  EXPECT_NE(page(july).find("July (5)"), std::string::npos);

  const MediaItem* photo = media_.item("jpeg_orientation_1");  // 14 July 2023
  ASSERT_NE(photo, nullptr);
  const std::string copy = lib.root() + "/another_copy.jpg";
  std::filesystem::copy_file(photo->source, copy);
  std::filesystem::last_write_time(copy, std::filesystem::last_write_time(photo->source));
  const LoadedLibrary::Reply imported =
      get("/lgc_addto.html?category=" + std::to_string(photo->albums[0]) + "&file=" + copy);
  ASSERT_NE(imported.body.find("\"ok\""), std::string::npos) << imported.body;
  EXPECT_NE(page(july).find("July (6)"), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
