// The listing SQL builders without a database: what a request value can put
// into a statement (only bound values), which listing a query describes, the
// sort codes, dates and LIKE patterns.
#include "storage/listing_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_fixture.h"

namespace gallery {
namespace {

bool sql_contains(const ListingSql& sql, const std::string& text) {
  return sql.sql().find(text) != std::string::npos;
}

bool params_contain(const ListingSql& sql, const std::string& text) {
  for (const SqlValue& v : sql.params())
    if (v.kind == SqlValue::Kind::kText && v.text.find(text) != std::string::npos) return true;
  return false;
}

// Every text a visitor or a form can send reaches the statement only as a
// bound value; the statement text stays made of the builder's fragments.
TEST(ListingSqlTest, RequestTextsAreBoundNeverPasted) {
  const std::string payload = "x'PAYLOAD\"--";
  ListingLookups lookups;

  IndexQuery quick = IndexQuery_init();
  quick.q = "red " + payload;
  const ListingSql listing = build_image_sql(quick, kListingIds, lookups);
  EXPECT_FALSE(sql_contains(listing, "PAYLOAD")) << listing.sql();
  EXPECT_TRUE(params_contain(listing, "PAYLOAD"));
  EXPECT_FALSE(sql_contains(build_where_clause(quick), "PAYLOAD"));

  SearchCriteria criteria = SearchCriteria_init();
  criteria.search_allwords = payload;
  criteria.authors = "Ann," + payload;
  criteria.search_in_tags = "1";
  for (int mode : {kListingIds, kListingDayCounts, kListingCondition}) {
    const ListingSql search = build_filter_query(IndexQuery_init(), criteria, mode);
    EXPECT_FALSE(sql_contains(search, "PAYLOAD")) << search.sql();
    EXPECT_TRUE(params_contain(search, "PAYLOAD"));
  }

  BatchFilter filter = BatchFilter_init();
  filter.filter_search_use = "on";
  filter.q = payload;
  const ListingSql batch = build_batch_filter_sql(filter);
  EXPECT_FALSE(sql_contains(batch, "PAYLOAD")) << batch.sql();
  EXPECT_TRUE(params_contain(batch, "PAYLOAD"));
}

// Id fields that are not ids (set by a caller, past the URL parser) and a
// week value that is not a weekday number never reach the statement text.
TEST(ListingSqlTest, NonIdsAndBadWeekdaysNeverReachTheText) {
  const char* hostile = "1) or (1=1";
  ListingLookups lookups;
  IndexQuery fields[5];
  for (IndexQuery& q : fields) q = IndexQuery_init();
  fields[0].ids = hostile;
  fields[1].list = hostile;
  fields[2].category = hostile;
  fields[3].tags = hostile;
  fields[4].created_list = "1";
  fields[4].query = std::string("week=") + hostile;
  for (const IndexQuery& q : fields) {
    EXPECT_FALSE(sql_contains(build_image_sql(q, kListingIds, lookups), "or (1=1"));
    EXPECT_FALSE(sql_contains(build_where_clause(q), "or (1=1"));
  }
  SearchCriteria criteria = SearchCriteria_init();
  criteria.tags = hostile;
  criteria.tag_mode = "OR";
  criteria.cat_all = hostile;
  EXPECT_FALSE(
      sql_contains(build_filter_query(IndexQuery_init(), criteria, kListingIds), "or (1=1"));
}

TEST(ListingSqlTest, FirstSetViewFieldDecidesTheListing) {
  IndexQuery q = IndexQuery_init();
  EXPECT_EQ(listing_kind(q), ListingKind::kNone);
  q.home = "1";
  q.gps = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kNone);
  q.created_list = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kCreatedCalendar);
  q.posted_list = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kPostedCalendar);
  q.q = "x";
  EXPECT_EQ(listing_kind(q), ListingKind::kQuickSearch);
  q.tags = "2";
  EXPECT_EQ(listing_kind(q), ListingKind::kTag);
  q.category = "3";
  EXPECT_EQ(listing_kind(q), ListingKind::kAlbum);
  q.longitude = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kGpsCell);
  q.no_tag = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kNoTag);
  q.recent_pics = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kRecentPics);
  q.most_visited = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kMostVisited);
  q.favorites = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kFavorites);
  q.list = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kList);
  q.ids = "1";
  EXPECT_EQ(listing_kind(q), ListingKind::kIdList);
}

TEST(ListingSqlTest, NoListingAndUnknownModeGiveNoStatement) {
  ListingLookups lookups;
  EXPECT_TRUE(build_image_sql(IndexQuery_init(), kListingIds, lookups).empty());
  IndexQuery album = IndexQuery_init();
  album.category = "3";
  EXPECT_TRUE(build_image_sql(album, kListingCondition, lookups).empty());
  EXPECT_TRUE(calendar_count_sql(ListingSql(), true).empty());
  EXPECT_TRUE(limit_rows(ListingSql(), 15).empty());
}

// The calendar keeps the condition it last counted and compares it with the
// next one: the same listing gives the same statement, another weekday not.
TEST(ListingSqlTest, SameListingGivesAnEqualStatement) {
  ListingLookups lookups;
  IndexQuery q = IndexQuery_init();
  q.q = "red car";
  EXPECT_EQ(build_image_sql(q, kListingDayCounts, lookups),
            build_image_sql(q, kListingDayCounts, lookups));
  IndexQuery other = q;
  other.query = "week=3";
  EXPECT_NE(build_image_sql(q, kListingDayCounts, lookups),
            build_image_sql(other, kListingDayCounts, lookups));
}

TEST(ListingSqlTest, SortCodes) {
  const struct {
    const char* code;
    const char* clause;
  } cases[] = {
      {"1", " order by a.file asc "},
      {"2", " order by a.file desc "},
      {"3", " order by a.name asc "},
      {"4", " order by a.name desc "},
      {"5", " order by a.date_creation desc "},
      {"6", " order by a.date_creation asc "},
      {"7", " order by a.date_available desc "},
      {"8", " order by a.date_available asc "},
      {"9", " order by a.hit desc, a.id asc "},
      {"10", " order by a.hit asc, a.id asc "},
      {"", ""},
      {"0", ""},
      {"11", ""},
      {"998", ""},
      {"1 desc; drop table _images", ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(image_order_clause(&out, c.code), c.clause) << c.code;
    EXPECT_EQ(out, c.clause);
  }
}

TEST(ListingSqlTest, YearMonthDayTimes) {
  using gallery_test::utc_time;
  const struct {
    const char* text;
    int64_t time;
  } cases[] = {
      {"2020-3-5", utc_time(2020, 3, 5)},
      {"2020-03-05", utc_time(2020, 3, 5)},
      {"2020--02-01", utc_time(2020, 2, 1)},  // the empty part is dropped
      {"2020-2-31", utc_time(2020, 3, 2)},    // rolled over
      {"1965-6-15", utc_time(1965, 6, 15)},   // before 1970: negative, not -1
      {"2020-02", 0},
      {"2020-1-2-3", 0},
      {"", 0},
      {"2020-3-5 or 1=1", utc_time(2020, 3, 5)},  // leading digits only
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd_time(c.text), c.time) << c.text;
  EXPECT_LT(parse_ymd_time("1965-6-15"), -1);
}

TEST(ListingSqlTest, LikePatternEscapesWildcards) {
  EXPECT_EQ(like_pattern("car"), "%car%");
  EXPECT_EQ(like_pattern("50%"), "%50\\%%");
  EXPECT_EQ(like_pattern("a_b"), "%a\\_b%");
  EXPECT_EQ(like_pattern("c:\\x"), "%c:\\\\x%");
  EXPECT_EQ(like_pattern("o'hara"), "%o'hara%");
}

}  // namespace
}  // namespace gallery
