// The first pages' reads made ahead on connections of their own: the caches
// that take them hold what they would have read themselves, read nothing on
// the gallery's connection, and take nothing read before a write. The
// quick search's copy, read ahead side by side on connections of its own,
// is compared alike, and so are the calendar's day counts.
#include "core/first_reads.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "site/calendar/calendar_day_counts.h"
#include "storage/content_changes.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "storage/image_order.h"
#include "storage/listing_sql.h"
#include "storage/quick_search_index.h"
#include "support/gallery_db_fixture.h"

namespace gallery_test {
namespace {

using gallery::CalendarDayCounts;
using gallery::CategoryRecord;
using gallery::GalleryState;
using gallery::QuickSearchIndex;
using gallery::TagRecord;

class FirstReadsTest : public GalleryDbFixture {
 protected:
  // 2019-03-07, 2019-03-17, 2020-01-01 and 1965-03-10, 00:00 UTC.
  static constexpr int64_t kDays[] = {1551916800, 1552780800, 1577836800, -151891200};

  void SetUp() override {
    GalleryDbFixture::SetUp();
    if (HasFatalFailure()) return;
    gallery::gallery_db().set_handle(handle_);
    gallery::image_db().set_handle(handle_);
    // As the library opens its galleries: readers never hold off a write.
    exec("PRAGMA journal_mode=WAL");
    // Two top albums, one below the first; images in albums, in none, and
    // tags with and without links. Posted on 4 days (one before 1970).
    exec(
        "INSERT INTO _categories (id, name, uppercats, id_uppercat, rank) VALUES"
        " (1, 'Trips', '1', NULL, 1), (2, 'Pets', '2', NULL, 2), (3, 'Alps', '1,3', 1, 3)");
    for (int id = 1; id <= 40; ++id) {
      const std::string n = std::to_string(id);
      exec(
          "INSERT INTO _images (id, file, path, name, date_available, date_creation,"
          " date_metadata_update) VALUES (" +
          n + ", 'photo" + n + ".jpg', '/_upload/p" + n + ".jpg', 'harbour " + n + "', " + n +
          ", " + std::to_string(id % 7) + ", " + std::to_string(kDays[id % 4]) + ")");
      if (id % 5 != 0)
        exec("INSERT INTO _image_category (image_id, category_id) VALUES (" + n + ", " +
             std::to_string(1 + id % 3) + ")");
      if (id % 4 == 0)
        exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (" + n + ", " +
             std::to_string(1 + id % 2) + ")");
    }
    exec(
        "INSERT INTO _tags (id, name, url_name) VALUES (1, 'sea', 'sea'), (2, 'dog', 'dog'),"
        " (3, 'unused', 'unused')");
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, note_statement, &statements_);
  }
  void TearDown() override {
    gallery::stop_first_reads();
    if (handle_ != nullptr) sqlite3_trace_v2(handle_, 0, nullptr, nullptr);
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    GalleryDbFixture::TearDown();
  }

  static int note_statement(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    static_cast<std::vector<std::string>*>(context)->push_back(sql != nullptr ? sql : "");
    return 0;
  }

  // The statements run on the gallery's connection that read a whole
  // table or index for the caches.
  std::vector<std::string> whole_reads() const {
    std::vector<std::string> found;
    for (const std::string& sql : statements_)
      if (sql.find("group by") != std::string::npos ||
          sql.find("select id from _images") != std::string::npos ||
          sql.find("from _images a where a.id between") != std::string::npos)
        found.push_back(sql);
    return found;
  }

  static void wait_for_reads() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((gallery::first_albums().busy() || gallery::first_in_album_count().busy() ||
            gallery::first_tags().busy() || gallery::first_day_counts().busy() ||
            gallery::quick_search_read_ahead().busy()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  static void expect_same_albums(const std::vector<CategoryRecord>& a,
                                 const std::vector<CategoryRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, b[i].id);
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].image_count, b[i].image_count) << a[i].id;
      EXPECT_EQ(a[i].date_available, b[i].date_available) << a[i].id;
      EXPECT_EQ(a[i].subalbum_count, b[i].subalbum_count) << a[i].id;
      EXPECT_EQ(a[i].subalbum_image_count, b[i].subalbum_image_count) << a[i].id;
    }
  }
  static void expect_same_tags(const std::vector<TagRecord>& a, const std::vector<TagRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, b[i].id);
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].nb, b[i].nb) << a[i].id;
    }
  }
  static void expect_same_copy(const QuickSearchIndex& a, const QuickSearchIndex& b) {
    EXPECT_EQ(a.image_count(), b.image_count());
    EXPECT_EQ(a.memory_bytes(), b.memory_bytes());
    for (const char* q : {"harbour", "photo3", "jpg", "new"}) {
      std::vector<int64_t> x, y;
      EXPECT_TRUE(a.find(gallery::quick_search_words(q), 100, &x));
      EXPECT_TRUE(b.find(gallery::quick_search_words(q), 100, &y));
      EXPECT_EQ(x, y) << q;
    }
  }

  // What the caches hold, read by a state and a quick search cache of
  // their own (taking from the reads ahead where they can).
  struct Views {
    std::vector<CategoryRecord> albums;
    int in_album = 0;
    std::vector<TagRecord> tags;
    std::shared_ptr<const QuickSearchIndex> copy;
    std::map<int64_t, int32_t> days;  // of the calendar by posting day
    int month = 0;                    // the images of its March 2019
  };
  // A calendar page: by posting day (else by creation day), March 2019.
  static gallery::CalendarNavigation calendar_page(CalendarDayCounts* calendar, bool posted) {
    gallery::IndexQuery query;
    (posted ? query.posted_list : query.created_list) = "1";
    query.query = std::string(posted ? "posted" : "created") + "_list=1&cal=calendar&posted=2019-3";
    return calendar->build_calendar_navigation(gallery::CalendarBar::kYearsAndMonths, query,
                                               gallery::SearchCriteria_init());
  }
  Views views() {
    GalleryState state;
    gallery::QuickSearchCache cache;
    Views v;
    v.albums = state.cached_categories();
    v.in_album = state.in_album_count();
    v.tags = state.cached_tags();
    v.copy = cache.get(handle_, gallery::default_image_order());
    CalendarDayCounts calendar;
    v.month = calendar_page(&calendar, true).count;
    v.days = calendar.day_counts();
    return v;
  }

  void expect_same_views(const Views& a, const Views& b) {
    expect_same_albums(a.albums, b.albums);
    EXPECT_EQ(a.in_album, b.in_album);
    expect_same_tags(a.tags, b.tags);
    ASSERT_NE(a.copy, nullptr);
    ASSERT_NE(b.copy, nullptr);
    expect_same_copy(*a.copy, *b.copy);
    EXPECT_EQ(a.days, b.days);
    EXPECT_EQ(a.month, b.month);
  }

  std::vector<std::string> statements_;
};

TEST_F(FirstReadsTest, CachesTakeWhatTheyWouldReadThemselves) {
  gallery::start_first_reads(handle_, gallery::default_image_order());
  wait_for_reads();
  statements_.clear();
  const Views ahead = views();
  EXPECT_EQ(whole_reads(), std::vector<std::string>()) << "read again on the gallery's connection";
  const Views own = views();
  EXPECT_FALSE(whole_reads().empty()) << "the second reads were their own";
  expect_same_views(ahead, own);
  // The day counts are those of the images in an album (id not a multiple
  // of 5): 8 a day.
  EXPECT_EQ(own.days, (std::map<int64_t, int32_t>{
                          {kDays[3], 8}, {kDays[0], 8}, {kDays[1], 8}, {kDays[2], 8}}));
  EXPECT_EQ(own.month, 16);
  // The quick search's copy, read ahead side by side, is the copy read on
  // the gallery's connection alone.
  QuickSearchIndex alone;
  ASSERT_EQ(QuickSearchIndex::read(handle_, gallery::default_image_order(), &alone), SQLITE_OK);
  expect_same_copy(*ahead.copy, alone);
}

// The page that asks while the reads are under way waits for them.
TEST_F(FirstReadsTest, PageAskingAtOnceWaitsForTheReads) {
  gallery::start_first_reads(handle_, gallery::default_image_order());
  statements_.clear();
  const Views ahead = views();
  EXPECT_EQ(whole_reads(), std::vector<std::string>());
  expect_same_views(ahead, views());
}

// A write after the reads began (before or after they ended) leaves their
// results untaken: the caches read what is there now.
class FirstReadsWriteTest : public FirstReadsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstReadsWriteTest, WriteAfterTheReadsBeganLeavesThemUntaken) {
  gallery::start_first_reads(handle_, gallery::default_image_order());
  if (GetParam()) wait_for_reads();
  exec(
      "INSERT INTO _categories (id, name, uppercats, id_uppercat, rank) VALUES"
      " (4, 'New', '1,4', 1, 4)");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available, date_metadata_update) VALUES"
      " (41, 'new.jpg', '/_upload/new.jpg', 'new harbour', 41, " +
      std::to_string(kDays[2]) + ")");
  exec("INSERT INTO _image_category (image_id, category_id) VALUES (41, 4)");
  exec("INSERT INTO _tags (id, name, url_name) VALUES (4, 'new tag', 'new_tag')");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (41, 4)");
  statements_.clear();
  const Views now = views();
  EXPECT_FALSE(whole_reads().empty()) << "a result read before the write was taken";
  ASSERT_EQ(now.albums.size(), 4u);
  EXPECT_EQ(now.albums.back().name, "New");
  ASSERT_EQ(now.tags.size(), 4u);
  std::vector<int64_t> found;
  ASSERT_NE(now.copy, nullptr);
  EXPECT_TRUE(now.copy->find(gallery::quick_search_words("new"), 10, &found));
  EXPECT_EQ(found, std::vector<int64_t>{41});
  EXPECT_EQ(now.days.at(kDays[2]), 9);
  expect_same_views(now, views());
}

// The day counts read ahead are of one condition: a calendar by creation
// day reads its own and leaves them to the calendar by posting day.
TEST_F(FirstReadsTest, OtherCalendarListingReadsItsOwnDayCounts) {
  gallery::start_first_reads(handle_, gallery::default_image_order());
  wait_for_reads();
  statements_.clear();
  CalendarDayCounts created;
  calendar_page(&created, false);
  EXPECT_EQ(whole_reads().size(), 1u) << "the creation day counts were not read";
  EXPECT_EQ(created.day_counts().count(kDays[3]), 0u) << "read by posting day";
  statements_.clear();
  CalendarDayCounts posted;
  calendar_page(&posted, true);
  EXPECT_EQ(whole_reads(), std::vector<std::string>()) << "the posting day counts went unused";
  EXPECT_EQ(posted.day_counts().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(WrittenAfterTheReadsEndedOrAsTheyRun, FirstReadsWriteTest,
                         ::testing::Bool());

// Nothing starts inside a transaction (its rows are not what the readers
// see), nor a second time for the same database file.
TEST_F(FirstReadsTest, StartsOutsideTransactionsOncePerFile) {
  exec("BEGIN");
  gallery::start_first_reads(handle_, gallery::default_image_order());
  EXPECT_FALSE(gallery::first_albums().busy());
  exec("ROLLBACK");
  gallery::start_first_reads(handle_, gallery::default_image_order());
  wait_for_reads();
  views();  // taken
  gallery::start_first_reads(handle_, gallery::default_image_order());
  EXPECT_FALSE(gallery::first_albums().busy());
  statements_.clear();
  views();
  EXPECT_FALSE(whole_reads().empty()) << "read ahead twice";
}

}  // namespace
}  // namespace gallery_test
