// The calendar counts, GPS cells and random picks of ImageDb on the chosen
// gallery of listing_fixture.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/listing_fixture.h"

namespace gallery_test {
namespace {

using gallery::CalendarDayRow;
using gallery::CalendarWeekdayRow;
using gallery::GpsPoint;
using gallery::IndexQuery;
using gallery::SearchCriteria;
using DayCounts = std::map<int64_t, int32_t>;

// Runs the calendar, GPS and random-pick queries of ImageDb against the fixture's gallery and
// compares them with rows read directly or with literal results. A test fills an IndexQuery, whose
// fields choose the listing and whether days are creation or posting days, and passes it with
// search criteria to images_. Day counts take two calls, one that builds the SQL and one that runs
// it, while day and weekday rows take one. Since the helpers drop result codes, several tests also
// check that the log stayed empty.
class ImageDbCalendarTest : public ListingFixture {
 protected:
  // The result of get_image_cal is dropped, so a failed statement shows up here only as an empty
  // map and a log line.
  DayCounts day_counts(const IndexQuery& q, const SearchCriteria& criteria) {
    gallery::ListingSql sql;
    images_.build_calendar_query(q, criteria, &sql);
    DayCounts counts;
    images_.get_image_cal(sql, &counts);
    return counts;
  }
  // Passes no day range, so the rows cover all days that the query itself allows.
  std::vector<CalendarDayRow> day_rows(const IndexQuery& q, const SearchCriteria& criteria) {
    std::vector<CalendarDayRow> rows;
    images_.get_cal_images(q, criteria, &rows);
    return rows;
  }
  // The images of the listing tallied per calendar day, read from their rows.
  DayCounts tally(const std::vector<std::string>& ids, bool by_posting_day) {
    // Counts in C++ from the stored day of each image, without the grouping SQL under test, so
    // that an error there cannot hide in the expected values too.
    DayCounts counts;
    for (const std::string& id : ids) {
      const std::string d = value(std::string("select ") +
                                  (by_posting_day ? "date_metadata_update" : "date_creation_day") +
                                  " from _images where id = " + id);
      ++counts[std::stoll(d)];
    }
    return counts;
  }
  static DayCounts counts_of(const std::vector<CalendarDayRow>& rows) {
    DayCounts counts;
    // Assigns instead of adding: if a day came back split over two rows, only the last count would
    // stay and the comparison with the tally would fail.
    for (const CalendarDayRow& row : rows) counts[row.day] = row.count;
    return counts;
  }
};

// A calendar counts exactly the images of its listing: the per-day counts of
// the navigation and the rows of the month table agree with the listing.
TEST_F(ImageDbCalendarTest, CalendarCountsTheImagesOfItsListing) {
  // Each setter fills in the one choice that makes its listing, on a fresh query, so no kind
  // inherits a field from the one before.
  const std::pair<const char*, std::function<void(IndexQuery*)>> kinds[] = {
      {"album", [](IndexQuery* q) { q->category = "3"; }},
      {"tag", [](IndexQuery* q) { q->tags = "2"; }},
      {"favorites of one user", [](IndexQuery* q) { q->favorites = "1"; }},
      {"most visited", [](IndexQuery* q) { q->most_visited = "1"; }},
      {"latest import", [](IndexQuery* q) { q->recent_pics = "1"; }},
      {"without tag", [](IndexQuery* q) { q->no_tag = "1"; }},
      {"GPS cell",
       [](IndexQuery* q) {
         q->longitude = "116";
         q->latitude = "39";
       }},
      {"quick search", [](IndexQuery* q) { q->q = "car"; }},
      {"every image in an album", [](IndexQuery* q) { q->created_list = "1"; }},
  };
  // The query only asks for favorites; whose they are is set on images_, and so before the loop
  // builds the first listing.
  images_.set_favorites_user("bob");
  for (bool by_posting_day : {false, true}) {
    for (const auto& [what, set] : kinds) {
      IndexQuery q = query();
      set(&q);
      // Added on top of the chosen kind. The last kind has created_list set as well, and the
      // posting days expected for it mean that posted_list decides when both are set.
      if (by_posting_day) q.posted_list = "1";
      const DayCounts expected = tally(listing(q), by_posting_day);
      // Without this, a kind that matched no image would pass by comparing one empty map with
      // another.
      ASSERT_FALSE(expected.empty()) << what;
      EXPECT_EQ(day_counts(q, SearchCriteria()), expected) << what << " " << by_posting_day;
      EXPECT_EQ(counts_of(day_rows(q, SearchCriteria())), expected)
          << what << " " << by_posting_day;
    }
  }
  EXPECT_TRUE(log_messages().empty());
}

// Images visited once belong to the most visited in the listing and in its
// calendar alike (image 3, created 1965, has one visit).
TEST_F(ImageDbCalendarTest, MostVisitedCalendarIncludesSingleVisits) {
  IndexQuery q = query();
  q.most_visited = "1";
  const std::vector<CalendarDayRow> rows = day_rows(q, SearchCriteria());
  // Rows are in ascending day order, and first_image_id is the smallest id of its day: images 1, 4
  // and 6 share one row, which names 1.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first_image_id, "3");
  EXPECT_EQ(rows[0].day, day(1965, 6, 15));
  EXPECT_EQ(rows[0].count, 1);
  EXPECT_EQ(rows[1].first_image_id, "7");
  EXPECT_EQ(rows[1].day, day(2018, 12, 31));
  EXPECT_EQ(rows[2].first_image_id, "1");  // 1, 4 and 6 on 2019-03-07
  EXPECT_EQ(rows[2].count, 3);
}

TEST_F(ImageDbCalendarTest, DayRowsCoverThePeriodShown) {
  IndexQuery q = query();
  q.created_list = "1";
  // With created_list set, this range limits creation days despite its name: both rows below are
  // days of March 2019 on which images were created.
  gallery::set_posted_range("2019-3", &q);
  const std::vector<CalendarDayRow> rows = day_rows(q, SearchCriteria());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first_image_id, "1");  // 1 and 4; 6 is in no album
  EXPECT_EQ(rows[0].day, day(2019, 3, 7));
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[1].first_image_id, "2");  // 2 and 8
  EXPECT_EQ(rows[1].day, day(2019, 3, 17));
  EXPECT_EQ(rows[1].count, 2);
  // The count statement ignores the period: it serves every month.
  EXPECT_EQ(day_counts(q, SearchCriteria()).size(), 5u);
}

// Rows asked for a range of days are the rows of those days among all rows,
// for a listing whose condition ends in OR terms (quick search) too.
TEST_F(ImageDbCalendarTest, DayRangeKeepsTheRowsOfItsDays) {
  const std::pair<const char*, std::function<void(IndexQuery*)>> kinds[] = {
      {"every image in an album", [](IndexQuery*) {}},
      {"quick search", [](IndexQuery* q) { q->q = "car"; }},
      {"tag", [](IndexQuery* q) { q->tags = "2"; }},
  };
  // Both ends belong to the range, so the same day given twice still returns that day's row.
  const std::pair<int64_t, int64_t> ranges[] = {
      {day(2019, 3, 1), day(2019, 3, 31)},  // one month
      {day(2019, 3, 7), day(2019, 3, 7)},   // a single day
      {day(2018, 12, 31), day(2019, 3, 7)},
      {day(1900, 1, 1), day(1900, 1, 31)},  // no images
  };
  for (bool by_posting_day : {false, true}) {
    for (const auto& [what, set] : kinds) {
      IndexQuery q = query();
      q.created_list = "1";
      set(&q);
      if (by_posting_day) q.posted_list = "1";
      const std::vector<CalendarDayRow> all = day_rows(q, SearchCriteria());
      ASSERT_FALSE(all.empty()) << what;
      for (const auto& [first, last] : ranges) {
        // The expected rows are picked from the full result, which keeps their order and lets the
        // two lists be compared index by index.
        std::vector<CalendarDayRow> expected;
        for (const CalendarDayRow& row : all)
          if (row.day >= first && row.day <= last) expected.push_back(row);
        std::vector<CalendarDayRow> rows;
        // AND binds tighter than OR in SQL: a day range appended to "a or b" without parentheses
        // would limit only b, and the quick search would return rows of other days.
        images_.get_cal_images(q, SearchCriteria(), &rows, first, last);
        // Must stop the test on a mismatch, because the loop uses one index for both vectors.
        ASSERT_EQ(rows.size(), expected.size()) << what << " " << first;
        for (size_t i = 0; i < rows.size(); ++i) {
          EXPECT_EQ(rows[i].first_image_id, expected[i].first_image_id) << what;
          EXPECT_EQ(rows[i].day, expected[i].day) << what;
          EXPECT_EQ(rows[i].count, expected[i].count) << what;
        }
      }
    }
  }
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbCalendarTest, WeekdayRowsByUtcWeekdayOfTheStoredDay) {
  IndexQuery q = query();
  q.most_visited = "1";
  std::vector<CalendarWeekdayRow> rows;
  images_.get_weekly_images(q, SearchCriteria(), &rows);
  // Sorted by weekday and not by date, so the Monday in 2018 comes before the Tuesday in 1965.
  // Monday counts as 1.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].weekday, 1);  // 2018-12-31, a Monday
  EXPECT_EQ(rows[0].first_image_id, "7");
  EXPECT_EQ(rows[1].weekday, 2);  // 1965-06-15, a Tuesday
  EXPECT_EQ(rows[1].first_image_id, "3");
  EXPECT_EQ(rows[2].weekday, 4);  // 2019-03-07, a Thursday
  EXPECT_EQ(rows[2].first_image_id, "1");
  EXPECT_EQ(rows[2].count, 3);

  IndexQuery posted = query();
  posted.category = "3";
  // Switches the grouping to posting days: images 1 and 2, created on different days of March
  // 2019, now fall on the same Friday.
  posted.posted_list = "1";
  rows.clear();
  images_.get_weekly_images(posted, SearchCriteria(), &rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].weekday, 5);  // 2020-01-10: images 1 and 2
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[1].weekday, 6);  // 2021-05-01: image 8
  EXPECT_EQ(rows[1].first_image_id, "8");
}

TEST_F(ImageDbCalendarTest, AdvancedSearchCalendar) {
  IndexQuery q = query();
  q.search = "q";
  q.created_list = "1";
  SearchCriteria criteria = gallery::SearchCriteria_init();
  // The word searched for is given only here; q.search does not contain it. Starting from
  // SearchCriteria_init leaves the other criteria at their initial values.
  criteria.search_allwords = "car";
  const DayCounts expected{{day(2018, 12, 31), 1}, {day(2019, 3, 7), 1}, {day(2019, 3, 17), 1}};
  EXPECT_EQ(day_counts(q, criteria), expected);
  EXPECT_EQ(counts_of(day_rows(q, criteria)), expected);
  // Narrowing to 2019 drops 2018-12-31 from the day rows and leaves the two days in March.
  gallery::set_posted_range("2019", &q);
  EXPECT_EQ(counts_of(day_rows(q, criteria)),
            (DayCounts{{day(2019, 3, 7), 1}, {day(2019, 3, 17), 1}}));
}

TEST_F(ImageDbCalendarTest, NoListingCountsNothingAndRunsNothing) {
  gallery::ListingSql sql;
  // A query with nothing chosen gives empty SQL, which get_image_cal must take as zero counts and
  // not as an error: it returns 0 and logs nothing.
  images_.build_calendar_query(query(), SearchCriteria(), &sql);
  EXPECT_TRUE(sql.empty());
  DayCounts counts;
  EXPECT_EQ(images_.get_image_cal(sql, &counts), 0);
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbCalendarTest, DayAlreadyCountedKeepsItsCount) {
  IndexQuery q = query();
  q.category = "3";
  gallery::ListingSql sql;
  images_.build_calendar_query(q, SearchCriteria(), &sql);
  // Album 3 has one image created on this day, yet 99 stays: a found count neither replaces nor
  // adds to an existing entry. Only the missing day, 2019-03-17, is added. A caller who wants
  // fresh counts must pass an empty map.
  DayCounts counts{{day(2019, 3, 7), 99}};
  images_.get_image_cal(sql, &counts);
  EXPECT_EQ(counts, (DayCounts{{day(2019, 3, 7), 99}, {day(2019, 3, 17), 2}}));
}

TEST_F(ImageDbCalendarTest, FailuresAreLoggedUnderTheirMethod) {
  IndexQuery q = query();
  q.favorites = "1";
  gallery::ListingSql sql;
  images_.build_calendar_query(q, SearchCriteria(), &sql);
  // Dropped after the SQL was built, so the failure comes from running the statement. The two
  // calls below fail on the same missing table.
  exec("drop table _favorites");
  DayCounts counts;
  EXPECT_NE(images_.get_image_cal(sql, &counts), SQLITE_OK);
  std::vector<CalendarDayRow> rows;
  images_.get_cal_images(q, SearchCriteria(), &rows);
  std::vector<CalendarWeekdayRow> weekdays;
  images_.get_weekly_images(q, SearchCriteria(), &weekdays);
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(weekdays.empty());
  const std::vector<std::string> log = log_messages();
  ASSERT_EQ(log.size(), 3u);
  // rfind with position 0 matches only at the start, so this checks the method name before the tab
  // and leaves the message after it open. The lines follow the order of the calls.
  EXPECT_EQ(log[0].rfind("get_image_cal\t", 0), 0u);
  EXPECT_EQ(log[1].rfind("get_cal_images\t", 0), 0u);
  EXPECT_EQ(log[2].rfind("get_weekly_images\t", 0), 0u);
}

// Cells are the floors of both coordinates, in all four hemispheres; 0, 0 is
// no position, while a place on the equator is one.
TEST_F(ImageDbCalendarTest, GpsCellsInAllHemispheres) {
  // Latitude 0 alone must not count as a missing position: 10.5, 0 belongs to cell "10, 0".
  TestImage equator;
  equator.id = 9;
  equator.longitude = 10.5;
  equator.latitude = 0;
  add_image(equator);
  std::vector<GpsPoint> points;
  EXPECT_EQ(images_.get_gps_images(&points), 0);
  struct Expected {
    const char* key;
    double longitude, latitude;
    const char* image_id;
    int count;
  };
  // Floors, not truncation: image 2 at longitude -73.9 is in cell -74, where cutting off the
  // decimals would give -73. The order is by numeric longitude; as text, "-1, 51" would come
  // before "-59, -35". Cell 116, 39 holds images 1 and 8 and shows the smaller id.
  const Expected expected[] = {
      {"-74, 40", -74, 40, "2", 1}, {"-59, -35", -59, -35, "4", 1}, {"-1, 51", -1, 51, "7", 1},
      {"10, 0", 10, 0, "9", 1},     {"116, 39", 116, 39, "1", 2},   {"151, -34", 151, -34, "3", 1},
  };
  ASSERT_EQ(points.size(), std::size(expected));
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].cell_key, expected[i].key);
    EXPECT_EQ(points[i].longitude, expected[i].longitude) << expected[i].key;
    EXPECT_EQ(points[i].latitude, expected[i].latitude) << expected[i].key;
    EXPECT_EQ(points[i].image_id, expected[i].image_id) << expected[i].key;
    EXPECT_EQ(points[i].count, expected[i].count) << expected[i].key;
  }
}

TEST_F(ImageDbCalendarTest, CellRepresentativeIsTheChosenImageWhileItExists) {
  GpsPoint point;
  point.image_id = "8";
  point.longitude = 116;
  point.latitude = 39;
  ASSERT_EQ(images_.save_gps_point(point), SQLITE_OK);
  point.image_id = "4";
  point.longitude = -59;
  point.latitude = -35;
  ASSERT_EQ(images_.save_gps_point(point), SQLITE_OK);
  std::vector<GpsPoint> points;
  images_.get_gps_images(&points);
  // One cell fewer than with the equator image above, so index 3 is cell 116, 39 and index 1 is
  // cell -59, -35.
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[3].image_id, "8");
  EXPECT_EQ(points[1].image_id, "4");

  // The choice saved for the cell now names an image that no longer exists, so the cell falls back
  // to its default instead of disappearing.
  exec("delete from _images where id = 8");
  // The checks below go by index, so rows left from the first call must not stay in front.
  points.clear();
  images_.get_gps_images(&points);
  EXPECT_EQ(points[3].image_id, "1");  // the smallest id left in the cell
}

TEST_F(ImageDbCalendarTest, SaveGpsPointInsertsOnceThenUpdates) {
  GpsPoint point;
  point.image_id = "1";
  point.longitude = 116;
  point.latitude = 39;
  EXPECT_EQ(images_.save_gps_point(point), SQLITE_OK);
  point.image_id = "8";
  EXPECT_EQ(images_.save_gps_point(point), SQLITE_OK);
  // The coordinates identify the row: saving image 8 for the cell of image 1 replaces the id and
  // leaves a single row.
  EXPECT_EQ(rows("select image_id, longitude, latitude from _gps"),
            (std::vector<std::string>{"8|116.0|39.0"}));

  // Tried while _gps still exists, so the mismatch comes from the id not being a number and not
  // from a missing table.
  point.image_id = "8 or 1=1";
  EXPECT_EQ(images_.save_gps_point(point), SQLITE_MISMATCH);
  point.image_id = "2";
  point.longitude = -74;
  point.latitude = 40;
  exec("drop table _gps");
  EXPECT_NE(images_.save_gps_point(point), SQLITE_OK);
  EXPECT_TRUE(log_messages().empty());  // its failures are not logged
}

TEST_F(ImageDbCalendarTest, ImagesOfAGpsCell) {
  // Coordinates are read more loosely than ids: "116abc" counts as 116 and finds the same cell.
  // The pair 0, 0 finds nothing, as it stands for no position.
  const struct {
    const char* longitude;
    const char* latitude;
    std::vector<std::string> ids;
  } cases[] = {
      {"116", "39", {"1", "8"}}, {"-74", "40", {"2"}}, {"-1", "51", {"7"}},
      {"151", "-34", {"3"}},     {"0", "0", {}},       {"116abc", "39", {"1", "8"}},
  };
  for (const auto& c : cases) {
    std::vector<gallery::ImageRecord> images;
    EXPECT_EQ(images_.get_images_by_gps(c.longitude, c.latitude, &images), 0);
    EXPECT_EQ(sorted_ids(ids_of(images)), c.ids) << c.longitude << ", " << c.latitude;
  }
  std::vector<gallery::ImageRecord> images;
  images_.get_images_by_gps("-74", "40", &images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name, "Blue car");
  // The record keeps the exact longitude, not the cell's -74. As -73.9 has no exact float form,
  // the comparison allows for rounding.
  EXPECT_FLOAT_EQ(images[0].longitude, -73.9f);
}

TEST_F(ImageDbCalendarTest, RandomImageOfAnAlbumOtherThanTheExcludedOne) {
  // Repeated because the pick is random: if the exclusion were ignored and both images equally
  // likely, ten draws would all give 7 only once in 1024 runs.
  for (int i = 0; i < 10; ++i) {
    gallery::ImageRecord record;
    images_.get_rand_images("1", "5", &record);  // album 1 holds 5 and 7
    EXPECT_EQ(record.id, "7");
  }
  const char* unchanged_cases[][2] = {
      {"2", "3"},         // its only image is the excluded one
      {"5", "1"},         // an empty album
      {"1 or 1=1", "0"},  // no album id
  };
  for (const auto& c : unchanged_cases) {
    gallery::ImageRecord record;
    // A marker that shows whether the record was written: finding no image is not an error, so the
    // call returns 0 and the caller can tell only by the unchanged record.
    record.id = "before";
    EXPECT_EQ(images_.get_rand_images(c[0], c[1], &record), 0);
    EXPECT_EQ(record.id, "before") << c[0];
  }
}

}  // namespace
}  // namespace gallery_test
