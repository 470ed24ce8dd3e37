// The month calendar's replies while the visitor moves between months: the
// bar reply ("act=bar") and the calendar frame ("act=cal"), through the
// library's exports on the listing gallery of support/listing_library.h
// (its images were all created between 2 and 13 September 2020, UTC), and
// on the shared test media of support/calendar_page_fixture.h.
#include "site/calendar/calendar_bar.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>
#include <string>
#include <vector>

#include "support/calendar_page_fixture.h"
#include "support/listing_library.h"
#include "support/scoped_env.h"

namespace gallery_test {
namespace {

class CalendarBarTest : public ListingLibraryTest {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(make_gallery(true));
  }

  // The bar reply of `query`, parsed; every member must be a string.
  rapidjson::Document bar(const std::string& query) const {
    const LoadedLibrary::Reply reply = get("/index.html?" + query + "&act=bar");
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body.find("|@translate}"), std::string::npos) << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_TRUE(doc.IsObject()) << reply.body;
    for (const char* member : {"stat", "year", "nb_images", "title", "bar", "nav"})
      EXPECT_TRUE(doc.IsObject() && doc.HasMember(member) && doc[member].IsString()) << member;
    return doc;
  }
  static std::string member(const rapidjson::Document& doc, const char* name) {
    return doc.IsObject() && doc.HasMember(name) ? doc[name].GetString() : "<none>";
  }
  ScopedTimeZone utc_{"UTC"};
};

// A month, a day and a month without images: the count of the shown month,
// and a session that lists the day's images once a day is chosen.
TEST_F(CalendarBarTest, BarCountsThePeriodAndTheSessionFollows) {
  const rapidjson::Document month = bar("created_list=1&cal=calendar&posted=2020-9");
  EXPECT_EQ(member(month, "stat"), "ok");
  EXPECT_EQ(member(month, "nb_images"), "260");
  EXPECT_NE(member(month, "title").find("2020"), std::string::npos) << member(month, "title");

  // A day: the bar still counts its month but shows neither bar nor links;
  // the thumbnail pages now walk that day, 13 September (images 1 to 12).
  const rapidjson::Document day = bar("created_list=1&cal=calendar&posted=2020-9-13");
  EXPECT_EQ(member(day, "nb_images"), "260");
  EXPECT_EQ(member(day, "bar"), "");
  EXPECT_EQ(member(day, "nav"), "");
  EXPECT_EQ(picture_ids(get("/page.html?page=0").body), id_range(1, 12));

  // A month without images still answers "ok" with nothing counted.
  const rapidjson::Document empty = bar("created_list=1&cal=calendar&posted=2019-2");
  EXPECT_EQ(member(empty, "stat"), "ok");
  EXPECT_EQ(member(empty, "nb_images"), "0");
}

// The frame shows the month grid of the month the last bar reply chose,
// each day with images linking to that day's listing.
TEST_F(CalendarBarTest, FrameShowsTheMonthOfTheLastBar) {
  bar("created_list=1&cal=calendar&posted=2020-9");
  const LoadedLibrary::Reply frame = get("/index.html?act=cal");
  EXPECT_EQ(frame.type, "text/html");
  EXPECT_EQ(frame.body.find("{$"), std::string::npos);
  EXPECT_EQ(frame.body.find("|@translate}"), std::string::npos);
  // Whether a link names the day (its value ends at a quote or an "&").
  auto links = [&](const std::string& day) {
    const std::string value = "posted=" + day;
    return frame.body.find(value + "\"") != std::string::npos ||
           frame.body.find(value + "&") != std::string::npos;
  };
  for (const char* day : {"2020-9-2", "2020-9-8", "2020-9-13"}) EXPECT_TRUE(links(day)) << day;
  for (const char* day : {"2020-9-1", "2020-9-14"}) EXPECT_FALSE(links(day)) << day;
}

// The bar reply on the shared test media in Berlin: its members in order,
// the year option's value, the month bar without the year selector, the
// title and the links to the neighbouring months.
TEST_F(CalendarPageTest, BarReplyOfAMonth) {
  open("Europe/Berlin");
  if (HasFatalFailure()) return;
  const std::string html = page("/index.html?created_list=1&cal=calendar");
  static const std::regex option("<option value=\"([^\"]*)\" >2023 \\(7\\)</option>");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(html, m, option));
  const std::string year_value = decode_amp(m[1]);

  const LoadedLibrary::Reply reply =
      get("/index.html?created_list=1&cal=calendar&posted=2023-7&act=bar");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << reply.body;
  std::vector<std::string> names;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    names.push_back(it->name.GetString());
    EXPECT_TRUE(it->value.IsString()) << it->name.GetString();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"stat", "year", "nb_images", "title", "bar", "nav"}));
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  // "year" is the value of the year's option in the page's selector.
  EXPECT_EQ(doc["year"].GetString(), year_value);
  EXPECT_STREQ(doc["nb_images"].GetString(), "5");
  const std::string bar = doc["bar"].GetString();
  EXPECT_EQ(bar.rfind("<div id=\"Month12\" >", 0), 0u) << bar;
  EXPECT_NE(bar.find("July (5)"), std::string::npos);
  EXPECT_EQ(bar.find("selyear"), std::string::npos);
  const std::string title = doc["title"].GetString();
  EXPECT_NE(title.find("class=\"calendarTitle\""), std::string::npos);
  EXPECT_NE(title.find("July"), std::string::npos);
  EXPECT_EQ(title.find("|@translate}"), std::string::npos);
  const std::string nav = doc["nav"].GetString();
  EXPECT_NE(nav.find("December 2022"), std::string::npos);
  EXPECT_NE(nav.find("August 2023"), std::string::npos);
  EXPECT_LT(nav.find("December 2022"), nav.find("August 2023"));
  // The frame that the page loads next shows that month.
  const std::vector<DayCell> july = day_cells(page("/index.html?act=cal"));
  ASSERT_EQ(july.size(), 31u);
  EXPECT_TRUE(july[13].full);

  // A listing without images: still an answer, no year, no bar.
  const LoadedLibrary::Reply plain = get("/index.html?category=99999&act=bar");
  doc.Parse(plain.body.c_str());
  ASSERT_TRUE(doc.IsObject()) << plain.body;
  EXPECT_STREQ(doc["stat"].GetString(), "ok");
  EXPECT_STREQ(doc["nb_images"].GetString(), "0");
  EXPECT_STREQ(doc["year"].GetString(), "");
  EXPECT_STREQ(doc["bar"].GetString(), "");
}

}  // namespace
}  // namespace gallery_test
