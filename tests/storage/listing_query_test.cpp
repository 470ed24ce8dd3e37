#include "storage/listing_query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace gallery {
namespace {

// The pages and the image store address these records field by field in a
// fixed order; a field added or lost would shift every later reader.
static_assert(sizeof(IndexQuery) == 24 * sizeof(std::string));
static_assert(sizeof(SearchCriteria) == 24 * sizeof(std::string));
static_assert(sizeof(BatchFilter) == 26 * sizeof(std::string));
static_assert(sizeof(ImportEntry) == 4 * sizeof(std::string));

struct NamedField {
  const char* name;
  std::string IndexQuery::*field;
};

// clang-format off
const NamedField kIndexFields[] = {
    {"category", &IndexQuery::category},       {"ids", &IndexQuery::ids},
    {"page", &IndexQuery::page},               {"favorites", &IndexQuery::favorites},
    {"most_visited", &IndexQuery::most_visited}, {"recent_pics", &IndexQuery::recent_pics},
    {"no_tag", &IndexQuery::no_tag},           {"gps", &IndexQuery::gps},
    {"longitude", &IndexQuery::longitude},     {"latitude", &IndexQuery::latitude},
    {"list", &IndexQuery::list},               {"posted_list", &IndexQuery::posted_list},
    {"created_list", &IndexQuery::created_list}, {"posted_start", &IndexQuery::posted_start},
    {"posted_end", &IndexQuery::posted_end},   {"recent_cats", &IndexQuery::recent_cats},
    {"tags", &IndexQuery::tags},               {"q", &IndexQuery::q},
    {"search", &IndexQuery::search},           {"start", &IndexQuery::start},
    {"image_order", &IndexQuery::image_order}, {"body", &IndexQuery::body},
    {"query", &IndexQuery::query},             {"home", &IndexQuery::home},
};
// clang-format on

IndexQuery parse_query(const std::string& query, const std::string& body = "") {
  PageRequest request;
  request.path = "/index.html";
  request.query = query;
  request.body = body;
  IndexQuery parsed;
  parsed.ids = "stale";  // the parser must overwrite every field
  parsed.posted_start = "stale";
  EXPECT_EQ(parse_index_query(request, &parsed), 0);
  return parsed;
}

// Checks all 24 fields: those named in `expected`, page "0", query and body
// as given, everything else empty.
void expect_fields(const std::string& query, const std::string& body,
                   const std::map<std::string, std::string>& expected) {
  const IndexQuery parsed = parse_query(query, body);
  for (const NamedField& f : kIndexFields) {
    std::string want;
    if (std::string(f.name) == "page") want = "0";
    if (std::string(f.name) == "query") want = query;
    if (std::string(f.name) == "body") want = body;
    auto it = expected.find(f.name);
    if (it != expected.end()) want = it->second;
    EXPECT_EQ(parsed.*f.field, want) << f.name << " of \"" << query << "\"";
  }
}

struct ParseCase {
  const char* query;
  const char* body;
  std::map<std::string, std::string> fields;
};

TEST(ParseIndexQuery, FillsFieldsFromTheListingUrl) {
  const ParseCase cases[] = {
      // The start listing.
      {"", "", {}},
      {"category=5&image_order=3&start=100&page=2",
       "",
       {{"category", "5"}, {"image_order", "3"}, {"start", "100"}, {"page", "2"}}},
      // Flags keep the text given; only being set matters to their readers.
      {"favorites=1&most_visited=1&recent_pics=1&no_tag=1&gps=1&posted_list=1&created_list=1"
       "&recent_cats=1&home=1&search=q",
       "",
       {{"favorites", "1"},
        {"most_visited", "1"},
        {"recent_pics", "1"},
        {"no_tag", "1"},
        {"gps", "1"},
        {"posted_list", "1"},
        {"created_list", "1"},
        {"recent_cats", "1"},
        {"home", "1"},
        {"search", "q"}}},
      // South and west keep their sign.
      {"longitude=-122.5&latitude=-33", "", {{"longitude", "-122.5"}, {"latitude", "-33"}}},
      {"list=1", "", {{"list", "1"}}},
      {"list=12,7,3", "", {{"list", "12,7,3"}}},
      {"tags=all", "", {{"tags", "all"}}},
      {"tags=5", "", {{"tags", "5"}}},
      {"tags=5,8", "", {{"tags", "5,8"}}},
      // q alone is decoded, and stays the text typed: the pages escape it
      // where they show it.
      {"q=a+b%26c", "", {{"q", "a b&c"}}},
      {"q=%3Cb%3E", "", {{"q", "<b>"}}},
      {"q=R%26D+%26amp%3B", "", {{"q", "R&D &amp;"}}},
      // Search text stays text: it is bound as a pattern, never pasted.
      {"q=1+or+1%3D1", "", {{"q", "1 or 1=1"}}},
      {"posted_list=1&posted=2019",
       "",
       {{"posted_list", "1"}, {"posted_start", "1546300800"}, {"posted_end", "1577836800"}}},
      // ids is for the pages alone, never for the URL.
      {"ids=5,6&category=2", "", {{"category", "2"}}},
      {"search=q", "search_allwords=x&mode=AND", {{"search", "q"}}},
      // Numbers are written back from their value.
      {"category=007&start=0100&page=00&image_order=0",
       "",
       {{"category", "7"}, {"start", "100"}, {"page", "0"}, {"image_order", "0"}}},
      {"longitude=12.50&latitude=1e2", "", {{"longitude", "12.5"}, {"latitude", "100"}}},
      {"start=1000000000&image_order=998", "", {{"start", "1000000000"}, {"image_order", "998"}}},
      {"start=1000000001&page=1000000001&image_order=1000000001", "", {}},
      // The parameter name must match whole.
      {"xcategory=4&mycategory=5", "", {}},
  };
  for (const ParseCase& c : cases) expect_fields(c.query, c.body, c.fields);
}

// A hostile value for each normalised field; all but the listed ones count
// as absent.
struct HostileCase {
  const char* value;
  const char* category;
  const char* list;  // also tags
  const char* coordinate;
  const char* number;  // start, image_order; page then reads "0"
};

TEST(ParseIndexQuery, RefusesValuesNotOfTheFieldsForm) {
  const HostileCase cases[] = {
      // The raw value is cut at the "=" (get_query_param), leaving "1 or 1".
      {"1 or 1=1", "", "", "", ""},
      {"1%20or%201%3D1", "", "", "", ""},
      {"1;drop", "", "", "", ""},
      {"1);drop table _images;--", "", "", "", ""},
      {"-5", "", "", "-5", ""},
      {"1e309", "", "", "", ""},
      {"nan", "", "", "", ""},
      {"inf", "", "", "", ""},
      {"-inf", "", "", "", ""},
      {"99999999999999999999", "", "", "1e+20", ""},
      {"1,,2,x,3", "", "1,2,3", "", ""},
      {"0x10", "", "", "", ""},
      {"+5", "", "", "", ""},
      {"%205", "", "", "", ""},
      {"1,5", "", "1,5", "", ""},
      {"2.5", "", "", "2.5", ""},
      {"5abc", "", "", "", ""},
  };
  struct Target {
    const char* key;
    std::string IndexQuery::*field;
    const char* HostileCase::*expected;
  };
  const Target targets[] = {
      {"category", &IndexQuery::category, &HostileCase::category},
      {"list", &IndexQuery::list, &HostileCase::list},
      {"tags", &IndexQuery::tags, &HostileCase::list},
      {"longitude", &IndexQuery::longitude, &HostileCase::coordinate},
      {"latitude", &IndexQuery::latitude, &HostileCase::coordinate},
      {"start", &IndexQuery::start, &HostileCase::number},
      {"image_order", &IndexQuery::image_order, &HostileCase::number},
      {"page", &IndexQuery::page, &HostileCase::number},
  };
  for (const HostileCase& c : cases) {
    for (const Target& t : targets) {
      const std::string query = std::string(t.key) + "=" + c.value;
      const IndexQuery parsed = parse_query(query);
      std::string want = c.*t.expected;
      if (t.field == &IndexQuery::page && want.empty()) want = "0";
      EXPECT_EQ(parsed.*t.field, want) << query;
      EXPECT_EQ(parsed.query, query);  // the raw query is kept for later readers
    }
  }
}

TEST(ParseIndexQuery, IdListsKeepOnlyWholeIds) {
  struct Case {
    const char* list;
    const char* expected;
  } cases[] = {
      {",,,", ""},
      {",4,", "4"},
      {"99999999999999999999,4", "4"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", ""},
      {"0012,3", "12,3"},
      {"1%2C2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_query(std::string("list=") + c.list).list, c.expected) << c.list;
    EXPECT_EQ(parse_query(std::string("tags=") + c.list).tags, c.expected) << c.list;
  }
  // "all" is a word of its own, not a list element or a different case.
  EXPECT_EQ(parse_query("tags=ALL").tags, "");
  EXPECT_EQ(parse_query("tags=all,5").tags, "5");
  EXPECT_EQ(parse_query("list=all").list, "");
  // An album is one id, not a list.
  EXPECT_EQ(parse_query("category=5,6").category, "");
}

// ---- posted ranges ----

// Fixes TZ for one test and puts the old value back. The ranges are UTC
// midnights, so they must not move with the zone.
class PostedRangeTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) { tz_.set(zone); }

  gallery_test::ScopedEnv tz_{"TZ"};
};

// POSIX rule texts, so that no tzdata file is needed.
const char* const kZones[] = {"UTC0", "<+14>-14", "<-12>12", "EST5EDT,M3.2.0,M11.1.0"};

TEST_F(PostedRangeTest, YearMonthAndDayGiveUtcMidnightRanges) {
  struct Case {
    const char* posted;
    const char* start;
    const char* end;
  } cases[] = {
      // A year.
      {"2019", "1546300800", "1577836800"},
      {"2020", "1577836800", "1609459200"},  // leap year: 366 days
      {"---2019--", "1546300800", "1577836800"},
      {"2019abc", "1546300800", "1577836800"},  // the leading number counts
      // A month.
      {"2020-02", "1580515200", "1583020800"},
      {"2020-2", "1580515200", "1583020800"},
      {"2019-02", "1548979200", "1551398400"},
      {"1900-02", "-2206310400", "-2203891200"},  // no leap day in 1900
      // A day.
      {"2020-02-29", "1582934400", "1583020800"},
      {"2019-12-31", "1577750400", "1577836800"},
      // Before 1970 the times are negative, not collapsed onto 1970.
      {"1969", "-31536000", "0"},
      {"1965-7-4", "-141868800", "-141782400"},
      {"1-1-1", "-62135596800", "-62135510400"},
      {"9999-12-31", "253402214400", "253402300800"},
      // Out-of-range months and days roll over; a month that is not a number
      // reads as 0, December of the year before.
      {"2020-02-31", "1583107200", "1583193600"},
      {"2020-13", "1609459200", "1612137600"},  // January 2021, 31 days (month 13)
      {"2020-0", "1575158400", "1577836800"},
      {"2020-x", "1575158400", "1577836800"},
      {"2020-3-0", "1582934400", "1583020800"},  // day 0: 29 February
      // Four parts: the day is the start, the range the days of its month.
      {"2019-12-31-5", "1577750400", "1580428800"},
  };
  for (const char* zone : kZones) {
    use_zone(zone);
    for (const Case& c : cases) {
      IndexQuery q;
      EXPECT_EQ(set_posted_range(c.posted, &q), 0);
      EXPECT_EQ(q.posted_start, c.start) << c.posted << " in " << zone;
      EXPECT_EQ(q.posted_end, c.end) << c.posted << " in " << zone;
    }
  }
}

TEST_F(PostedRangeTest, InvalidTextsChangeNothing) {
  const char* const texts[] = {
      "",
      "0",
      "abc",
      "10000",
      "99999999999999999999",
      "2019-99999999999999999999",
      "2019-1-99999999999999999999",
      "2019-10000",
      "2019-1-10000",
  };
  use_zone("UTC0");
  for (const char* text : texts) {
    IndexQuery q;
    q.posted_start = "a";
    q.posted_end = "b";
    EXPECT_EQ(set_posted_range(text, &q), 0);
    EXPECT_EQ(q.posted_start, "a") << text;
    EXPECT_EQ(q.posted_end, "b") << text;
  }
  // Through the parser: no range at all.
  const IndexQuery parsed = parse_query("posted=99999999999999999999");
  EXPECT_EQ(parsed.posted_start, "");
  EXPECT_EQ(parsed.posted_end, "");
}

TEST_F(PostedRangeTest, NoPartsGiveJanuaryOfTheLocalYear) {
  // Far east of UTC the local year turns up to 14 hours early; the year is
  // the local one, the range still a UTC midnight.
  for (const char* zone : kZones) {
    use_zone(zone);
    std::tm local{};
    const time_t now = time(nullptr);
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    std::tm first{};
    first.tm_year = local.tm_year;
    first.tm_mday = 1;
    const time_t start = timegm(&first);
    for (const char* text : {"-", "--"}) {
      IndexQuery q;
      set_posted_range(text, &q);
      EXPECT_EQ(q.posted_start, std::to_string(start)) << text << " in " << zone;
      EXPECT_EQ(q.posted_end, std::to_string(start + 31 * 86400)) << text << " in " << zone;
    }
  }
}

TEST(DaysInMonth, FollowsTheGregorianRule) {
  struct Case {
    int year, month, days;
  } cases[] = {
      {1900, 2, 28},  {2000, 2, 29},  {2019, 2, 28}, {2024, 2, 29}, {2100, 2, 28},
      {2019, 1, 31},  {2019, 4, 30},  {2019, 6, 30}, {2019, 9, 30}, {2019, 11, 30},
      {2019, 12, 31}, {2019, 13, 31}, {2019, 0, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(days_in_month(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// ---- initialisers ----

TEST(SearchCriteriaInit, GivesTheFormDefaults) {
  const SearchCriteria c = SearchCriteria_init();
  const std::vector<std::string> got = {
      c.posted,          c.search_allwords, c.mode,           c.search_in_name, c.search_in_comment,
      c.search_in_file,  c.search_in_tags,  c.authors,        c.tags,           c.tag_mode,
      c.date_type,       c.createdate_min,  c.createdate_max, c.postdate_min,   c.postdate_max,
      c.createdate_min0, c.createdate_max0, c.postdate_min0,  c.postdate_max0,  c.cat,
      c.cat_all,         c.subcats,         c.page,           c.active,
  };
  const std::vector<std::string> want = {
      "0", "", "AND", "1", "1", "1", "0", "",  "", "AND", "date_creation", "", "", "",
      "",  "", "",    "",  "",  "",  "",  "1", "", "0",
  };
  EXPECT_EQ(got, want);
  // Before the first init (the gallery state's starting record) it is empty.
  EXPECT_EQ(SearchCriteria().mode, "");
}

TEST(PhotoEditRecordClear, EmptiesEveryField) {
  PhotoEditRecord r;
  r.id = "1";
  r.name = "n";
  r.author = "a";
  r.date_creation = -5;
  r.album_ids = "1,2";
  r.represented_album_ids = "3";
  r.tag_ids = "4";
  r.comment = "c";
  r.coi = "x";
  r.path = "/_upload/a.jpg";
  r.file = "a.jpg";
  r.hit = "9";
  r.date_available = 1577836800;
  r.filesize = "12";
  r.width = "640";
  r.height = "480";
  r.ext = "jpg";
  r.rotation = "6";
  r.representative_ext = "png";
  r.duration = 30;
  r.added_by = "u";
  EXPECT_EQ(PhotoEditRecord_clear(&r), &r);
  for (const std::string* s :
       {&r.id, &r.name, &r.author, &r.album_ids, &r.represented_album_ids, &r.tag_ids, &r.comment,
        &r.coi, &r.path, &r.file, &r.hit, &r.filesize, &r.width, &r.height, &r.ext, &r.rotation,
        &r.representative_ext, &r.added_by})
    EXPECT_EQ(*s, "");
  EXPECT_EQ(r.date_creation, 0);
  EXPECT_EQ(r.date_available, 0);
  EXPECT_EQ(r.duration, 0);
}

}  // namespace
}  // namespace gallery
