// Every listing of ImageDb::get_image_ids and the calendar day rows on the
// shared test gallery (a keyed database of a run tree, about 250 images).
// The expected ids are computed here from the fixture's own table, with the
// rules of each listing written out plainly, so that the SQL is checked
// against an independent reading of the same data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/services.h"
#include "storage/image_db.h"
#include "storage/listing_sql.h"
#include "storage/statement.h"
#include "support/gallery_fixture.h"
#include "support/scoped_env.h"

namespace gallery_test {
namespace {

using gallery::IndexQuery;
using Ids = std::vector<std::string>;
using Pick = std::function<bool(const GalleryImage&)>;

class GalleryFixtureListingTest : public GalleryFixture {
 protected:
  std::vector<GalleryImage> select(const Pick& pick) const {
    std::vector<GalleryImage> out;
    for (const GalleryImage& image : images())
      if (pick(image)) out.push_back(image);
    return out;
  }
  // The images in an album whose texts or tags hold every blank-separated
  // word, as the quick search finds them.
  std::vector<GalleryImage> quick_search_matches(const std::string& words) const;
};

Ids id_texts(const std::vector<GalleryImage>& images) {
  Ids out;
  for (const GalleryImage& image : images) out.push_back(std::to_string(image.id));
  return out;
}

// The gallery's default order: creation time, newest first, then file name.
Ids in_default_order(std::vector<GalleryImage> images) {
  std::sort(images.begin(), images.end(), [](const GalleryImage& a, const GalleryImage& b) {
    return a.created != b.created ? a.created > b.created : a.file < b.file;
  });
  return id_texts(images);
}

Ids by_posting_time(std::vector<GalleryImage> images) {
  std::sort(images.begin(), images.end(),
            [](const GalleryImage& a, const GalleryImage& b) { return a.posted > b.posted; });
  return id_texts(images);
}

Ids by_creation_time(std::vector<GalleryImage> images) {
  std::sort(images.begin(), images.end(),
            [](const GalleryImage& a, const GalleryImage& b) { return a.created > b.created; });
  return id_texts(images);
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// LIKE '%word%': ASCII letters without regard to case, the rest as is.
bool holds(const std::optional<std::string>& text, const std::string& word) {
  return text.has_value() && lower_ascii(*text).find(lower_ascii(word)) != std::string::npos;
}

// The words of a quick-search text: split at blanks.
std::vector<std::string> split_words(const std::string& words) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < words.size();) {
    const size_t end = std::min(words.find(' ', at), words.size());
    if (end > at) parts.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<GalleryImage> GalleryFixtureListingTest::quick_search_matches(
    const std::string& words) const {
  const std::vector<std::string> parts = split_words(words);
  return select([&](const GalleryImage& i) {
    if (i.albums.empty()) return false;
    for (const std::string& word : parts) {
      bool any = holds(i.author, word) || holds(i.file, word) || holds(i.comment, word) ||
                 holds(i.name, word);
      for (int64_t tag : i.tags)
        any = any || holds(tag_names()[static_cast<size_t>(tag - 1)], word);
      if (!any) return false;
    }
    return true;
  });
}

// "y-m-d" of a day stamp (00:00 UTC of the date).
std::string ymd(int64_t stamp) {
  const time_t t = static_cast<time_t>(stamp);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return std::to_string(utc.tm_year + 1900) + "-" + std::to_string(utc.tm_mon + 1) + "-" +
         std::to_string(utc.tm_mday);
}

// The listings order by one time column only; equal times would leave the
// order to the engine.
TEST_F(GalleryFixtureListingTest, GalleryIsWhatTheListingsNeed) {
  ASSERT_EQ(images().size(), 250u);
  std::set<int64_t> created, posted;
  std::set<std::string> files;
  int before_1970 = 0, in_no_album = 0, without_tag = 0, favorites = 0, visited = 0;
  std::set<int> hemispheres;
  for (const GalleryImage& image : images()) {
    created.insert(image.created);
    posted.insert(image.posted);
    files.insert(image.file);
    before_1970 += image.created < 0;
    in_no_album += image.albums.empty();
    without_tag += image.tags.empty();
    favorites += !image.favorite_of.empty();
    visited += image.hit > 0;
    if (image.has_position())
      hemispheres.insert((*image.longitude < 0 ? 1 : 0) + (*image.latitude < 0 ? 2 : 0));
  }
  EXPECT_EQ(created.size(), images().size());
  EXPECT_EQ(posted.size(), images().size());
  EXPECT_EQ(files.size(), images().size());
  EXPECT_EQ(before_1970, 3);
  EXPECT_GT(in_no_album, 1);
  EXPECT_GT(without_tag, 10);
  EXPECT_GT(favorites, 20);
  EXPECT_GT(visited, 15);  // more than the most-visited listing shows
  EXPECT_EQ(hemispheres.size(), 4u);

  // The database holds exactly the table: rows, links, favorites, visits.
  EXPECT_EQ(value("select count(*) from _images"), "250");
  size_t links = 0, tags = 0, marks = 0;
  int hits = 0;
  for (const GalleryImage& image : images()) {
    links += image.albums.size();
    tags += image.tags.size();
    marks += image.favorite_of.size();
    hits += image.hit;
  }
  EXPECT_EQ(value("select count(*) from _image_category"), std::to_string(links));
  EXPECT_EQ(value("select count(*) from _image_tag"), std::to_string(tags));
  EXPECT_EQ(value("select count(*) from _favorites"), std::to_string(marks));
  EXPECT_EQ(value("select count(*) from _history"), std::to_string(hits));
  EXPECT_EQ(value("select sum(hit) from _images"), std::to_string(hits));
  EXPECT_EQ(value("select count(distinct user_id) from _favorites"), "2");
  EXPECT_EQ(value("select uppercats from _categories where id = " +
                  std::to_string(album_id("2020/Summer/Beach"))),
            "1,2,3");
  EXPECT_EQ(value("select name from _tags where id = " + std::to_string(tag_id("长城"))), "长城");
}

// The database is the keyed file of the run tree, reached through the
// process's connection and the storage services.
TEST_F(GalleryFixtureListingTest, DatabaseIsTheKeyedFileOfTheRunTree) {
  EXPECT_EQ(gallery::image_db().handle(), handle_);
  EXPECT_EQ(std::string(sqlite3_db_filename(handle_, "main")), db_path_);
  EXPECT_EQ(db_path_, root_ + "/data/public/db/pub_moorview.db");
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_path_.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(plain, "select count(*) from _images", nullptr, nullptr, nullptr),
            SQLITE_OK);  // no plain SQLite file
  sqlite3_close(plain);
}

TEST_F(GalleryFixtureListingTest, AlbumListsItsOwnImagesNotThoseOfItsSubAlbums) {
  for (const GalleryAlbum& album : albums()) {
    IndexQuery q = query();
    q.category = std::to_string(album.id);
    const Ids expected =
        in_default_order(select([&](const GalleryImage& i) { return i.in_album(album.id); }));
    EXPECT_EQ(listing(q), expected) << album.path;
  }
  // Not vacuous: the top album and its grandchild both hold images, and
  // none of the grandchild's is the top's own.
  const int64_t top = album_id("2020");
  const int64_t beach = album_id("2020/Summer/Beach");
  EXPECT_FALSE(select([&](const GalleryImage& i) { return i.in_album(top); }).empty());
  IndexQuery q = query();
  q.category = std::to_string(top);
  const Ids top_ids = listing(q);
  EXPECT_EQ(top_ids.size(), select([&](const GalleryImage& i) { return i.in_album(top); }).size());
  for (const GalleryImage& image :
       select([&](const GalleryImage& i) { return i.in_album(beach) && !i.in_album(top); }))
    EXPECT_EQ(std::count(top_ids.begin(), top_ids.end(), std::to_string(image.id)), 0);
  q.category = std::to_string(album_id("Empty"));
  EXPECT_TRUE(listing(q).empty());
}

// The advanced search over an album with its sub-albums (cat_all): every
// image of the subtree once, newest creation first.
TEST_F(GalleryFixtureListingTest, AlbumWithSubAlbumsThroughTheSearch) {
  for (const char* path : {"2020", "1960s/Family", "Trips/Asia/北京"}) {
    const std::vector<int64_t> tree = album_and_below(album_id(path));
    std::string cat_all;
    for (int64_t album : tree) cat_all += (cat_all.empty() ? "" : ",") + std::to_string(album);
    gallery::SearchCriteria criteria = gallery::SearchCriteria_init();
    criteria.cat_all = cat_all;
    Ids ids;
    gallery::image_db().get_search_image_ids(query(), criteria, &ids);
    const Ids expected = by_creation_time(select([&](const GalleryImage& i) {
      return std::any_of(tree.begin(), tree.end(), [&](int64_t a) { return i.in_album(a); });
    }));
    EXPECT_EQ(ids, expected) << path;
  }
}

TEST_F(GalleryFixtureListingTest, TagListsItsImagesAndTheTagIndexNone) {
  for (size_t t = 1; t <= tag_names().size(); ++t) {
    const int64_t tag = static_cast<int64_t>(t);
    IndexQuery q = query();
    q.tags = std::to_string(tag);
    EXPECT_EQ(listing(q),
              in_default_order(select([&](const GalleryImage& i) { return i.has_tag(tag); })))
        << tag_names()[t - 1];
  }
  IndexQuery all = query();
  all.tags = "all";
  std::vector<std::string> ids;
  EXPECT_EQ(gallery::image_db().get_image_ids(all, &ids), 0);
  EXPECT_TRUE(ids.empty());
}

// The calendar listings: the images in an album whose posting or creation
// day lies in the period, latest first.
TEST_F(GalleryFixtureListingTest, CalendarListsOfDaysMonthsAndYears) {
  struct Period {
    bool by_posting;
    std::string text;
    int64_t from, to;  // day stamps, [from, to)
  };
  const GalleryImage& middle = image(120);
  std::vector<Period> periods = {
      {true, ymd(middle.posting_day), middle.posting_day, middle.posting_day + 86400},
      {false, ymd(middle.creation_day), middle.creation_day, middle.creation_day + 86400},
      {true, "2020-7-1", utc_time(2020, 7, 1), utc_time(2020, 7, 2)},
      {false, "2021-3", utc_time(2021, 3, 1), utc_time(2021, 4, 1)},
      {true, "2021-10", utc_time(2021, 10, 1), utc_time(2021, 11, 1)},
      {false, "1969", utc_time(1969, 1, 1), utc_time(1970, 1, 1)},
      {false, "2010", utc_time(2010, 1, 1), utc_time(2011, 1, 1)},
      {true, "2013", utc_time(2013, 1, 1), utc_time(2014, 1, 1)},
  };
  for (const Period& p : periods) {
    IndexQuery q = query();
    (p.by_posting ? q.posted_list : q.created_list) = "1";
    gallery::set_posted_range(p.text, &q);
    const std::vector<GalleryImage> chosen = select([&](const GalleryImage& i) {
      const int64_t day = p.by_posting ? i.posting_day : i.creation_day;
      return !i.albums.empty() && day >= p.from && day < p.to;
    });
    EXPECT_FALSE(chosen.empty()) << p.text;
    EXPECT_EQ(listing(q), p.by_posting ? by_posting_time(chosen) : by_creation_time(chosen))
        << (p.by_posting ? "posted " : "created ") << p.text;
  }
}

TEST_F(GalleryFixtureListingTest, FavoritesMostVisitedRecentAndWithoutTag) {
  // The favorites of the user shown the page.
  IndexQuery favorites = query();
  favorites.favorites = "1";
  gallery::image_db().set_favorites_user("alice");
  EXPECT_EQ(listing(favorites), in_default_order(select([](const GalleryImage& i) {
              return std::find(i.favorite_of.begin(), i.favorite_of.end(), "alice") !=
                     i.favorite_of.end();
            })));
  gallery::image_db().set_favorites_user("");

  // Visits down, then id up; fifteen at most.
  std::vector<GalleryImage> visited = select([](const GalleryImage& i) { return i.hit > 0; });
  std::sort(visited.begin(), visited.end(), [](const GalleryImage& a, const GalleryImage& b) {
    return a.hit != b.hit ? a.hit > b.hit : a.id < b.id;
  });
  visited.resize(15);
  IndexQuery most_visited = query();
  most_visited.most_visited = "1";
  EXPECT_EQ(listing(most_visited), id_texts(visited));

  // The latest import: the posting day of the highest id.
  const int64_t latest = images().back().posting_day;
  const std::vector<GalleryImage> recent =
      select([&](const GalleryImage& i) { return i.posting_day == latest; });
  EXPECT_GT(recent.size(), 1u);
  IndexQuery recent_pics = query();
  recent_pics.recent_pics = "1";
  EXPECT_EQ(listing(recent_pics), by_posting_time(recent));

  IndexQuery no_tag = query();
  no_tag.no_tag = "1";
  EXPECT_EQ(listing(no_tag),
            by_posting_time(select([](const GalleryImage& i) { return i.tags.empty(); })));
}

// A one-degree cell in each hemisphere, and the cell 0, 0 where the images
// without a position (0, 0 or none) are not.
TEST_F(GalleryFixtureListingTest, GpsCellsInEveryHemisphere) {
  const int cells[][2] = {{116, 39}, {-74, 40}, {151, -34}, {-59, -35}, {-1, 51}, {0, 0}};
  for (const auto& cell : cells) {
    IndexQuery q = query();
    q.longitude = std::to_string(cell[0]);
    q.latitude = std::to_string(cell[1]);
    const std::vector<GalleryImage> inside = select([&](const GalleryImage& i) {
      return i.has_position() && std::floor(*i.longitude) == cell[0] &&
             std::floor(*i.latitude) == cell[1];
    });
    if (cell[0] != 0) {
      EXPECT_FALSE(inside.empty()) << cell[0] << "," << cell[1];
    }
    EXPECT_EQ(listing(q), by_posting_time(inside)) << cell[0] << "," << cell[1];
  }
}

TEST_F(GalleryFixtureListingTest, ListOfIdsAndQuickSearch) {
  IndexQuery list = query();
  list.list = "5,250,17,3,999,11";
  EXPECT_EQ(listing(list), in_default_order(select([](const GalleryImage& i) {
              return i.id == 5 || i.id == 250 || i.id == 17 || i.id == 3 || i.id == 11;
            })));

  // Every word in the author, file, comment, name or a tag name of an image
  // that is in an album.
  for (const char* text :
       {"garden", "GARDEN", "长城", "o'hara", "red car", "note 1", "北京", "jpg party"}) {
    const std::string words = text;
    const std::vector<GalleryImage> found = quick_search_matches(words);
    EXPECT_FALSE(found.empty()) << words;
    IndexQuery q = query();
    q.q = words;
    EXPECT_EQ(listing(q), in_default_order(found)) << words;
  }
}

// The ids of a listing statement run on the fixture's connection.
Ids run_listing(sqlite3* db, const gallery::ListingSql& sql) {
  gallery::Statement stmt(db, sql.sql().c_str());
  gallery::bind_listing_params(&stmt, sql);
  Ids ids;
  EXPECT_EQ(
      gallery::read_all_rows(stmt, &ids, [](gallery::Statement& s) { return s.column_text(0); }),
      SQLITE_OK)
      << sql.sql();
  return ids;
}

// The search index only narrows a quick search: through it (every word of
// three characters or more is rare among 250 images) or with LIKE alone, the
// images and their order are the same, and the same as the plain reading.
TEST_F(GalleryFixtureListingTest, QuickSearchIsTheSameThroughTheSearchIndex) {
  struct Case {
    const char* q;
    bool found;    // some image matches
    bool indexed;  // every word goes through the index
  };
  const Case cases[] = {
      {"garden", true, true},   // common
      {"GaRdEn", true, true},   // ASCII letters in any case
      {"o'hara", true, true},   // rare, a quote
      {"e_1969", true, true},   // "_" is itself, not any character
      {"e_19%9", false, true},  // "%" too
      {"ex1969", false, true},
      {"长城", true, false},      // two characters (six bytes): LIKE alone
      {"北京 red", true, false},  // a 2-character word and a 3-character one
      {"张伟", true, false},
      {"Ca", true, false},  // two characters, mixed case
      {"jpg party", true, true},
      {"\"quoted\"", false, true},   // the index's query syntax is literal
      {"sunset", true, true},        // in tag names only
      {"BEACH snow", true, true},    // a tag name and a word of texts and tags
      {"zzqx", false, true},         // nowhere: no image is read
      {"sunset zzqx", false, true},  // one word found nowhere finds nothing
      // A word left to LIKE beside one through the index: its tags are
      // those of the candidates.
      {"红色 garden", true, false},  // a tag name only
      {"长城 beach", true, false},   // texts and tag names
      {"Ca sunset", true, false},
  };
  sqlite3* db = gallery::image_db().handle();
  for (const Case& c : cases) {
    const std::string words = c.q;
    const Ids expected = in_default_order(quick_search_matches(words));
    EXPECT_EQ(!expected.empty(), c.found) << words;
    IndexQuery q = query();
    q.q = words;

    gallery::ListingSql through_index;
    ASSERT_EQ(gallery::image_db().build_image_query(q, gallery::kListingIds, &through_index), 0);
    EXPECT_EQ(through_index.sql().find("_images_search") != std::string::npos,
              !gallery::search_index_words(words).empty())
        << words;
    EXPECT_EQ(gallery::search_index_words(words).size() == split_words(words).size(), c.indexed)
        << words;
    gallery::ListingLookups plain;
    plain.default_order = gallery::image_db().order_criteria();
    const gallery::ListingSql like_only = gallery::build_image_sql(q, gallery::kListingIds, plain);
    EXPECT_EQ(like_only.sql().find("_images_search"), std::string::npos);

    EXPECT_EQ(run_listing(db, through_index), expected) << words;
    EXPECT_EQ(run_listing(db, like_only), expected) << words;
    EXPECT_EQ(listing(q), expected) << words;
  }
}

// The triggers keep the search index equal to the images through insert,
// update and delete; an image's index entry follows its texts, and the
// search still folds the case of ASCII letters only.
TEST_F(GalleryFixtureListingTest, SearchIndexFollowsTheImages) {
  const auto matches = [&](const std::string& phrase) {
    return rows("select rowid from _images_search where _images_search match '\"" + phrase +
                "\"' order by rowid");
  };
  const auto check_index = [&] {
    exec("insert into _images_search (_images_search) values ('integrity-check')");
  };
  const auto found = [&](const std::string& words) {
    IndexQuery q = query();
    q.q = words;
    return listing(q);
  };
  const int64_t album = albums().front().id;
  exec(
      "insert into _images (id, file, name, author, comment, date_available, date_creation)"
      " values (9001, 'zebra.jpg', 'Äpfel am Fluss', 'Wolfgang', 'zebrafish tank', 1, 1)");
  exec("insert into _image_category (image_id, category_id, rank) values (9001, " +
       std::to_string(album) + ", 1)");
  check_index();
  EXPECT_EQ(matches("zebrafish"), Ids{"9001"});
  EXPECT_EQ(found("ZEBRAFISH"), Ids{"9001"});
  EXPECT_EQ(found("Äpfel"), Ids{"9001"});
  // The index folds "Ä" to "ä" and offers the image; LIKE decides, as before.
  EXPECT_EQ(matches("äpfel"), Ids{"9001"});
  EXPECT_EQ(found("äpfel"), Ids());

  exec("update _images set comment = 'seahorse tank', hit = hit + 1 where id = 9001");
  check_index();
  EXPECT_EQ(matches("zebrafish"), Ids());
  EXPECT_EQ(found("zebrafish"), Ids());
  EXPECT_EQ(found("seahorse"), Ids{"9001"});
  EXPECT_EQ(found("wolfgang"), Ids{"9001"});

  exec("update _images set hit = hit + 1, date_metadata_update = 5 where id = 9001");
  check_index();
  EXPECT_EQ(matches("seahorse"), Ids{"9001"});

  exec("delete from _image_category where image_id = 9001");
  exec("delete from _images where id = 9001");
  check_index();
  EXPECT_EQ(matches("seahorse"), Ids());
  EXPECT_EQ(matches("wolfgang"), Ids());
}

// The calendar's day rows: per day of the listing's period, its smallest
// image id and its number of images.
TEST_F(GalleryFixtureListingTest, CalendarDayRowsCountEachDay) {
  struct Case {
    const char* what;
    std::function<void(IndexQuery*)> set;
    bool by_posting;
    Pick pick;
  };
  const int64_t beach = album_id("2020/Summer/Beach");
  const int64_t snow = tag_id("snow");
  const Case cases[] = {
      {"created in 2021",
       [](IndexQuery* q) {
         q->created_list = "1";
         gallery::set_posted_range("2021", q);
       },
       false,
       [](const GalleryImage& i) {
         return !i.albums.empty() && i.creation_day >= utc_time(2021, 1, 1) &&
                i.creation_day < utc_time(2022, 1, 1);
       }},
      {"posted, every day", [](IndexQuery* q) { q->posted_list = "1"; }, true,
       [](const GalleryImage& i) { return !i.albums.empty(); }},
      {"album by creation day",
       [&](IndexQuery* q) {
         q->category = std::to_string(beach);
         q->created_list = "1";
       },
       false, [&](const GalleryImage& i) { return i.in_album(beach); }},
      {"tag by posting day",
       [&](IndexQuery* q) {
         q->tags = std::to_string(snow);
         q->posted_list = "1";
       },
       true, [&](const GalleryImage& i) { return i.has_tag(snow); }},
      {"most visited by creation day",
       [](IndexQuery* q) {
         q->most_visited = "1";
         q->created_list = "1";
       },
       false, [](const GalleryImage& i) { return i.hit > 0; }},
  };
  for (const Case& c : cases) {
    IndexQuery q = query();
    c.set(&q);
    std::map<int64_t, std::pair<int64_t, int>> days;  // day -> smallest id, count
    for (const GalleryImage& image : select(c.pick)) {
      auto& entry = days[c.by_posting ? image.posting_day : image.creation_day];
      entry.first = entry.second == 0 ? image.id : std::min(entry.first, image.id);
      ++entry.second;
    }
    std::vector<std::string> expected;
    for (const auto& [day, entry] : days)
      expected.push_back(std::to_string(entry.first) + " " + std::to_string(day) + " " +
                         std::to_string(entry.second));
    std::vector<gallery::CalendarDayRow> rows;
    gallery::image_db().get_cal_images(q, gallery::SearchCriteria_init(), &rows);
    std::vector<std::string> got;
    for (const gallery::CalendarDayRow& row : rows)
      got.push_back(row.first_image_id + " " + std::to_string(row.day) + " " +
                    std::to_string(row.count));
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(got, expected) << c.what;

    // The counts of the calendar navigation agree with the rows.
    gallery::ListingSql sql;
    gallery::image_db().build_calendar_query(q, gallery::SearchCriteria_init(), &sql);
    std::map<int64_t, int32_t> counts;
    gallery::image_db().get_image_cal(sql, &counts);
    std::map<int64_t, int32_t> expected_counts;
    for (const auto& [day, entry] : days) expected_counts[day] = entry.second;
    if (q.posted_start.empty()) {
      EXPECT_EQ(counts, expected_counts) << c.what;
    }
  }
}

// Re-dated in Europe/Berlin, the images taken around the two changes of
// 2021 fall on their local dates: UTC+1 before the spring change and after
// the autumn one, UTC+2 between. A fixed offset would put the image of
// 28 March 22:30 UTC on the 28th and that of 30 October 22:30 UTC on the
// 30th.
TEST_F(GalleryFixtureListingTest, DayStampsFollowTheDaylightSavingChange) {
  ScopedTimeZone berlin("Europe/Berlin");
  ASSERT_EQ(gallery::image_db().update_images_byzone(static_cast<int>(timezone / 60)), SQLITE_OK);
  struct Local {
    const char* file;
    int64_t day;
  };
  const Local locals[] = {
      {"dst_spring_before.jpg", utc_time(2021, 3, 27)},
      {"dst_spring_midnight.jpg", utc_time(2021, 3, 28)},
      {"dst_spring_after.jpg", utc_time(2021, 3, 29)},
      {"dst_autumn_before.jpg", utc_time(2021, 10, 31)},
      {"dst_autumn_after.jpg", utc_time(2021, 10, 31)},
  };
  std::map<int64_t, std::vector<int64_t>> by_day;
  for (const Local& local : locals) {
    const GalleryImage* found = nullptr;
    for (const GalleryImage& image : images())
      if (image.file == local.file) found = &image;
    ASSERT_NE(found, nullptr) << local.file;
    EXPECT_EQ(local_day_stamp(found->created), local.day) << local.file;
    EXPECT_EQ(value("select date_creation_day || ' ' || date_metadata_update from _images"
                    " where id = " +
                    std::to_string(found->id)),
              std::to_string(local.day) + " " + std::to_string(local.day))
        << local.file;
    by_day[local.day].push_back(found->id);
  }

  // The listing of each local day, and the calendar of the month.
  for (const auto& [day, ids] : by_day) {
    IndexQuery q = query();
    q.created_list = "1";
    gallery::set_posted_range(ymd(day), &q);
    std::vector<GalleryImage> expected;
    for (int64_t id : ids) expected.push_back(image(id));
    EXPECT_EQ(listing(q), by_creation_time(expected)) << ymd(day);
  }
  IndexQuery march = query();
  march.created_list = "1";
  gallery::set_posted_range("2021-3", &march);
  std::vector<gallery::CalendarDayRow> rows;
  gallery::image_db().get_cal_images(march, gallery::SearchCriteria_init(), &rows);
  std::vector<std::string> got;
  for (const gallery::CalendarDayRow& row : rows)
    got.push_back(row.first_image_id + " " + ymd(row.day) + " " + std::to_string(row.count));
  std::vector<std::string> expected;
  for (const auto& [day, ids] : by_day)
    if (day < utc_time(2021, 4, 1))
      expected.push_back(std::to_string(ids.front()) + " " + ymd(day) + " 1");
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace gallery_test
