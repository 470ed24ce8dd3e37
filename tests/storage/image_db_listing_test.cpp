// The listings of ImageDb on the chosen gallery of listing_fixture.cpp: the
// ids each listing kind returns, in display order, and what the request can
// and cannot make of the statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/listing_fixture.h"

namespace gallery_test {
namespace {

using gallery::IndexQuery;
using Ids = std::vector<std::string>;

class ImageDbListingTest : public ListingFixture {};

struct ListingCase {
  const char* what;
  std::function<void(IndexQuery*)> set;
  Ids expected;
};

// The default order is creation time, newest first: 5 2 8 4 6 1 7 3.
TEST_F(ImageDbListingTest, EachListingKindGivesItsImagesInOrder) {
  const ListingCase cases[] = {
      {"album", [](IndexQuery* q) { q->category = "3"; }, {"2", "8", "1"}},
      {"album holding a sub-album's parent only", [](IndexQuery* q) { q->category = "2"; }, {"3"}},
      {"empty album", [](IndexQuery* q) { q->category = "5"; }, {}},
      {"album with sort code 1 (file)",
       [](IndexQuery* q) {
         q->category = "3";
         q->image_order = "1";
       },
       {"8", "1", "2"}},
      {"album in manual order",
       [](IndexQuery* q) {
         q->category = "3";
         q->query = "rank";
         q->image_order = "1";
       },
       {"1", "8", "2"}},
      {"tag", [](IndexQuery* q) { q->tags = "2"; }, {"2", "1", "7"}},
      {"tag named with % and _", [](IndexQuery* q) { q->tags = "4"; }, {"3"}},
      {"tag index is no listing of images", [](IndexQuery* q) { q->tags = "all"; }, {}},
      {"favorites of the user shown the page (alice)",
       [](IndexQuery* q) { q->favorites = "1"; },
       {"4", "1"}},
      {"most visited: visits, then id",
       [](IndexQuery* q) { q->most_visited = "1"; },
       {"4", "1", "6", "7", "3"}},
      {"most visited by creation",
       [](IndexQuery* q) {
         q->most_visited = "1";
         q->image_order = "5";
       },
       {"4", "6", "1", "7", "3"}},
      {"latest import, latest posted first",
       [](IndexQuery* q) { q->recent_pics = "1"; },
       {"8", "7", "6", "5", "4"}},
      {"latest import by name (no name first)",
       [](IndexQuery* q) {
         q->recent_pics = "1";
         q->image_order = "3";
       },
       {"5", "7", "8", "6", "4"}},
      {"without tag", [](IndexQuery* q) { q->no_tag = "1"; }, {"8", "6", "5"}},
      {"GPS cell north-east, two images",
       [](IndexQuery* q) {
         q->longitude = "116";
         q->latitude = "39";
       },
       {"8", "1"}},
      {"GPS cell north-west",
       [](IndexQuery* q) {
         q->longitude = "-74";
         q->latitude = "40";
       },
       {"2"}},
      {"GPS cell south-east",
       [](IndexQuery* q) {
         q->longitude = "151";
         q->latitude = "-34";
       },
       {"3"}},
      {"GPS cell south-west",
       [](IndexQuery* q) {
         q->longitude = "-59";
         q->latitude = "-35";
       },
       {"4"}},
      {"GPS cell just west of Greenwich",
       [](IndexQuery* q) {
         q->longitude = "-1";
         q->latitude = "51";
       },
       {"7"}},
      {"GPS cell 0,0 holds no image without a position",
       [](IndexQuery* q) {
         q->longitude = "0";
         q->latitude = "0";
       },
       {}},
      {"list of ids in the default order", [](IndexQuery* q) { q->list = "3,1"; }, {"1", "3"}},
      {"quick search, word in names, tags and authors (Cara)",
       [](IndexQuery* q) { q->q = "car"; },
       {"2", "4", "1", "7"}},
      {"quick search, every word somewhere", [](IndexQuery* q) { q->q = "sea ann"; }, {"1"}},
      {"quick search, two words", [](IndexQuery* q) { q->q = "red car"; }, {"1"}},
      {"quick search, Chinese tag", [](IndexQuery* q) { q->q = "红色"; }, {"4"}},
      {"quick search, single quote matched literally",
       [](IndexQuery* q) { q->q = "o'hara"; },
       {"7"}},
      {"quick search of blanks: every image in an album",
       [](IndexQuery* q) { q->q = "   "; },
       {"5", "2", "8", "4", "1", "7", "3"}},
      {"posting-day calendar, one day",
       [](IndexQuery* q) {
         q->posted_list = "1";
         gallery::set_posted_range("2020-1-10", q);
       },
       {"3", "2", "1"}},
      {"creation-day calendar, one day (not the image in no album)",
       [](IndexQuery* q) {
         q->created_list = "1";
         gallery::set_posted_range("2019-3-7", q);
       },
       {"4", "1"}},
      {"creation-day calendar, one month",
       [](IndexQuery* q) {
         q->created_list = "1";
         gallery::set_posted_range("2019-3", q);
       },
       {"2", "8", "4", "1"}},
      {"creation-day calendar, a year before 1970",
       [](IndexQuery* q) {
         q->created_list = "1";
         gallery::set_posted_range("1965", q);
       },
       {"3"}},
      {"calendar without a period",
       [](IndexQuery* q) { q->created_list = "1"; },
       {"5", "2", "8", "4", "1", "7", "3"}},
      {"Thursdays (2019-03-07)",
       [](IndexQuery* q) {
         q->created_list = "1";
         q->query = "created_list=1&week=4";
       },
       {"4", "1"}},
      {"Sundays by posting day (2020-01-10 is a Friday, 2021-05-01 a Saturday)",
       [](IndexQuery* q) {
         q->posted_list = "1";
         q->query = "posted_list=1&week=0";
       },
       {}},
      {"Saturdays by posting day",
       [](IndexQuery* q) {
         q->posted_list = "1";
         q->query = "posted_list=1&week=6";
       },
       {"8", "7", "5", "4"}},
  };
  images_.set_favorites_user("alice");
  for (const ListingCase& c : cases) {
    IndexQuery q = query();
    c.set(&q);
    EXPECT_EQ(listing(q), c.expected) << c.what;
  }
}

// The favorites listing is the current user's, each image once; nobody has
// none.
TEST_F(ImageDbListingTest, FavoritesAreTheCurrentUsers) {
  IndexQuery q = query();
  q.favorites = "1";
  const std::pair<const char*, Ids> cases[] = {
      {"alice", {"4", "1"}}, {"bob", {"1", "7"}}, {"", {}}, {"carol", {}}};
  for (const auto& [user, expected] : cases) {
    images_.set_favorites_user(user);
    EXPECT_EQ(listing(q), expected) << user;
  }
}

TEST_F(ImageDbListingTest, IdListIsExactlyThoseImages) {
  IndexQuery q = query();
  q.ids = ",7,2,99,";
  EXPECT_EQ(sorted_ids(listing(q)), (Ids{"2", "7"}));
}

TEST_F(ImageDbListingTest, NoListingRunsNothing) {
  std::vector<std::string> ids{"kept"};
  EXPECT_EQ(images_.get_image_ids(query(), &ids), 1);
  IndexQuery home = query();
  home.home = "1";
  EXPECT_EQ(images_.get_image_ids(home, &ids), 1);
  EXPECT_EQ(ids, (Ids{"kept"}));
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbListingTest, RandomListDrawsFromAllImagesOrNoneWhenEmpty) {
  IndexQuery q = query();
  q.list = "1";
  EXPECT_EQ(sorted_ids(listing(q)), (Ids{"1", "2", "3", "4", "5", "6", "7", "8"}));

  exec("delete from _images");
  EXPECT_TRUE(listing(q).empty());
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbListingTest, RandomListIsFifteenDistinctImages) {
  for (int i = 0; i < 30; ++i) add_image(20 + i);
  IndexQuery q = query();
  q.list = "1";
  std::set<std::string> seen;
  for (int round = 0; round < 20; ++round) {
    const Ids ids = sorted_ids(listing(q));
    ASSERT_EQ(ids.size(), 15u);
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    for (const std::string& id : ids) {
      EXPECT_EQ(value("select count(*) from _images where id = " + id), "1");
      seen.insert(id);
    }
  }
  EXPECT_GT(seen.size(), 15u);  // redrawn at every listing
}

TEST_F(ImageDbListingTest, RandomListWithSparseIdsStillListsEveryImage) {
  exec("delete from _images");
  for (int64_t id : {int64_t{1000000}, int64_t{5000000000}, int64_t{9000000000000}}) add_image(id);
  IndexQuery q = query();
  q.list = "1";
  EXPECT_EQ(sorted_ids(listing(q)), (Ids{"1000000", "5000000000", "9000000000000"}));
}

TEST_F(ImageDbListingTest, GpsCellWithQueryOneGivesTwoRandomImagesOfTheCell) {
  IndexQuery q = query();
  q.longitude = "116";
  q.latitude = "39";
  q.query = "1";
  EXPECT_EQ(sorted_ids(listing(q)), (Ids{"1", "8"}));
}

TEST_F(ImageDbListingTest, MostVisitedListsAtMostFifteen) {
  for (int i = 0; i < 20; ++i) {
    TestImage image;
    image.id = 100 + i;
    image.hit = 10 + i;
    add_image(image);
  }
  IndexQuery q = query();
  q.most_visited = "1";
  const Ids ids = listing(q);
  ASSERT_EQ(ids.size(), 15u);
  EXPECT_EQ(ids.front(), "119");  // most visits first
  EXPECT_EQ(ids.back(), "105");
}

TEST_F(ImageDbListingTest, AlbumUsesItsStoredOrderOnlyWhenItIsAValidOrder) {
  IndexQuery q = query();
  q.category = "3";
  exec("update _categories set image_order = 'file DESC' where id = 3");
  EXPECT_EQ(listing(q), (Ids{"2", "1", "8"}));
  exec("update _categories set image_order = 'rank asc' where id = 3");
  EXPECT_EQ(listing(q), (Ids{"1", "8", "2"}));
  // A sort code of the visitor wins over the album's order.
  q.image_order = "5";
  EXPECT_EQ(listing(q), (Ids{"2", "8", "1"}));
  q.image_order.clear();

  exec("update _categories set image_order = 'file DESC; drop table _images' where id = 3");
  EXPECT_EQ(listing(q), (Ids{"2", "8", "1"}));  // the default order
  EXPECT_EQ(value("select count(*) from _images"), "8");
}

TEST_F(ImageDbListingTest, DefaultOrderRankIsTheAlbumRankInAlbumsAndTheIdElsewhere) {
  exec("insert into _config (param, value) values ('order_by', 'ORDER BY rank ASC')");
  images_.refresh_orderby(nullptr);
  IndexQuery album = query();
  album.category = "3";
  EXPECT_EQ(listing(album), (Ids{"1", "8", "2"}));
  IndexQuery tag = query();
  tag.tags = "2";
  EXPECT_EQ(listing(tag), (Ids{"1", "2", "7"}));
}

// The recent albums (those of the latest import: 1, 3 and 4) narrow any
// listing, not only an album's.
TEST_F(ImageDbListingTest, RecentAlbumsNarrowEveryListing) {
  IndexQuery tag = query();
  tag.tags = "1";  // images 1 (album 3) and 3 (album 2)
  tag.recent_cats = "1";
  EXPECT_EQ(listing(tag), (Ids{"1"}));

  IndexQuery favorites = query();
  favorites.favorites = "1";
  favorites.recent_cats = "1";
  images_.set_favorites_user("bob");
  EXPECT_EQ(listing(favorites), (Ids{"1", "7"}));

  IndexQuery old_album = query();
  old_album.category = "2";
  old_album.recent_cats = "1";
  EXPECT_TRUE(listing(old_album).empty());
  IndexQuery recent_album = old_album;
  recent_album.category = "3";
  EXPECT_EQ(listing(recent_album), (Ids{"2", "8", "1"}));
  EXPECT_TRUE(log_messages().empty());
}

// Search words are patterns of literal text: "%" and "_" match only
// themselves.
TEST_F(ImageDbListingTest, QuickSearchWildcardsAreLiteral) {
  IndexQuery q = query();
  q.q = "%";
  EXPECT_EQ(listing(q), (Ids{"8", "3"}));  // 50%.jpg, "Sunset 50% off"
  q.q = "_";
  EXPECT_EQ(listing(q), (Ids{"2", "4", "1", "7", "3"}));  // file names, tag 100%_off
  q.q = "\\";
  EXPECT_TRUE(listing(q).empty());
}

// Values that the URL parser would have refused, set directly by a caller:
// none of them may widen the listing or reach the SQL.
TEST_F(ImageDbListingTest, HostileFieldsSelectNothing) {
  const ListingCase cases[] = {
      {"list", [](IndexQuery* q) { q->list = "1) or (1=1"; }, {}},
      {"ids", [](IndexQuery* q) { q->ids = "0) or (1=1"; }, {}},
      {"album", [](IndexQuery* q) { q->category = "3 or 1=1"; }, {}},
      {"tag", [](IndexQuery* q) { q->tags = "2) or (1=1"; }, {}},
      {"weekday",
       [](IndexQuery* q) {
         q->created_list = "1";
         q->query = "week=4' or '1'='1";
       },
       {}},
      {"weekday out of range",
       [](IndexQuery* q) {
         q->created_list = "1";
         q->query = "week=9";
       },
       {}},
      {"quick search quote", [](IndexQuery* q) { q->q = "x' or '1'='1"; }, {}},
  };
  for (const ListingCase& c : cases) {
    IndexQuery q = query();
    c.set(&q);
    EXPECT_EQ(listing(q), c.expected) << c.what;
  }
  EXPECT_EQ(value("select count(*) from _images"), "8");
  EXPECT_TRUE(log_messages().empty());
}

// A posted range of the parser's form; a value that is no number reads as
// 0 like atoll, never as SQL.
TEST_F(ImageDbListingTest, PostedRangeIsReadAsIntegers) {
  IndexQuery q = query();
  q.created_list = "1";
  q.posted_start = "0 or 1=1";
  q.posted_end = "1";
  EXPECT_TRUE(listing(q).empty());
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbListingTest, BuildImageQueryDayCountsCarryNoOrderAndNoPeriod) {
  IndexQuery q = query();
  q.category = "3";
  q.created_list = "1";
  gallery::set_posted_range("2019-3-7", &q);
  gallery::ListingSql sql;
  images_.build_image_query(q, gallery::kListingDayCounts, &sql);
  ASSERT_FALSE(sql.empty());
  EXPECT_EQ(sql.sql().find("order by"), std::string::npos) << sql.sql();
  EXPECT_EQ(rows(sql.sql() + " group by date_creation_day order by date_creation_day"),
            (Ids{std::to_string(day(2019, 3, 7)) + "|1", std::to_string(day(2019, 3, 17)) + "|2"}));
}

TEST_F(ImageDbListingTest, FailingStatementIsLoggedAndAppendsNothing) {
  exec("drop table _favorites");
  IndexQuery q = query();
  q.favorites = "1";
  std::vector<std::string> ids{"kept"};
  EXPECT_EQ(images_.get_image_ids(q, &ids), 0);
  EXPECT_EQ(ids, (Ids{"kept"}));
  const std::vector<std::string> log = log_messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("get_image_ids\t", 0), 0u) << log[0];
}

TEST_F(ImageDbListingTest, NullHandleIsLoggedAndListsNothing) {
  gallery::ImageDb detached;
  IndexQuery q = query();
  q.tags = "2";
  std::vector<std::string> ids;
  EXPECT_EQ(detached.get_image_ids(q, &ids), 0);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(log_messages().size(), 1u);
}

}  // namespace
}  // namespace gallery_test
