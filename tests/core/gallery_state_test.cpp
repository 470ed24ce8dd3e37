#include "core/gallery_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "core/content_edit.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/tag_menubar.h"
#include "storage/database_connection.h"
#include "storage/database_creation.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "support/gallery_db_fixture.h"
#include "support/scoped_env.h"

namespace gallery_test {
namespace {

using gallery::GalleryState;
using gallery::ImageRecord;

class GalleryStateTest : public GalleryDbFixture {
 protected:
  void SetUp() override {
    GalleryDbFixture::SetUp();
    gallery::gallery_db().set_handle(handle_);
    gallery::image_db().set_handle(handle_);
    gallery::language_store().load_snippet_file(1270);
  }
  void TearDown() override {
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    GalleryDbFixture::TearDown();
  }
  void add_album(int id, const std::string& uppercats) {
    exec("INSERT INTO _categories (id, name, uppercats, rank) VALUES (" + std::to_string(id) +
         ", 'a" + std::to_string(id) + "', '" + uppercats + "', " + std::to_string(id) + ")");
  }
  void add_image(int id, int album) {
    exec("INSERT INTO _images (id, file, path, name, date_available) VALUES (" +
         std::to_string(id) + ", 'f.jpg', '/_upload/f.jpg', 'n', 0)");
    if (album) {
      exec("INSERT INTO _image_category (image_id, category_id) VALUES (" + std::to_string(id) +
           ", " + std::to_string(album) + ")");
    }
  }
  GalleryState state;  // a fresh state, not the process-wide one
};

// The ids of a quick search that the kept copy answers, after the search
// changed and after a write: those a fresh read gives, whatever ids the
// state spelled before.
TEST_F(GalleryStateTest, QuickSearchIdsFromTheKeptCopyAreThoseReadAfresh) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 3099)"
      " INSERT INTO _images (id, file, path, name, date_available)"
      " SELECT i, 'm' || i || '.jpg', '/_upload/m' || i || '.jpg', 'moorage ' || i, 0 FROM n");
  add_album(4, "4");
  exec("INSERT INTO _image_category (image_id, category_id) SELECT id, 4 FROM _images");
  const auto fresh = [&]() {
    std::vector<std::string> ids;
    gallery::image_db().get_image_ids(state.result_query, &ids);
    return ids;
  };
  const struct {
    const char* what;
    const char* q;
    const char* sql;
  } steps[] = {
      {"a common word", "moorage", nullptr},
      {"the same search again", "moorage", nullptr},
      {"two words", "moorage 2", nullptr},
      {"back to one", "moorage", nullptr},
      {"after a write", "moorage", "UPDATE _images SET name = 'pier' WHERE id < 1500"},
      {"found nowhere", "quayside", nullptr},
      {"found again", "moorage", nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.sql != nullptr) exec(step.sql);
    state.result_query = gallery::IndexQuery_init();
    state.result_query.q = step.q;
    state.clear_search_cache();
    const std::vector<std::string> expected = fresh();
    EXPECT_EQ(state.current_image_ids(), expected);
    EXPECT_EQ(state.current_image_count(), static_cast<int>(expected.size()));
  }
}

TEST_F(GalleryStateTest, SettingsDefaults) {
  state.gallery = "public";
  state.load_gallery_settings();
  EXPECT_EQ(state.title, "Orvandel");
  EXPECT_EQ(state.display, "thumb");
  EXPECT_EQ(state.max_file_size, 200);
  EXPECT_EQ(state.time_zone_bias, 0);
  EXPECT_EQ(state.language, "en");

  GalleryState hidden;
  hidden.gallery = "private";
  hidden.load_gallery_settings();
  EXPECT_EQ(hidden.title, "Private Gallery");
}

TEST_F(GalleryStateTest, SettingsFromConfig) {
  exec(
      "INSERT INTO _config VALUES ('gallery_title', 'Holidays'), ('display', ''),"
      " ('maxFileSize', '12abc'), ('time_zone_bias', '-60'), ('other', 'x')");
  state.gallery = "public";
  state.load_gallery_settings();
  EXPECT_EQ(state.title, "Holidays");
  EXPECT_EQ(state.display, "");  // present but empty: not the default
  EXPECT_EQ(state.max_file_size, 12);
  EXPECT_EQ(state.time_zone_bias, -60);
}

TEST_F(GalleryStateTest, LanguageFromTheUserInterfaceLanguage) {
  gallery_test::ScopedEnv lc_all("LC_ALL", nullptr);
  gallery_test::ScopedEnv lc_messages("LC_MESSAGES", nullptr);
  gallery_test::ScopedEnv lang("LANG", "de_DE.UTF-8");
  exec(
      "INSERT INTO _languages (id, name) VALUES ('de', 'Deutsch');"
      "INSERT INTO _lcid VALUES ('de', '0x0407')");
  state.load_gallery_settings();
  EXPECT_EQ(state.language, "de");
  // Once set, the language is kept.
  exec("DELETE FROM _lcid");
  state.load_gallery_settings();
  EXPECT_EQ(state.language, "de");
}

TEST_F(GalleryStateTest, AlbumCacheIsReadAgainAfterClearingOrAWrite) {
  add_album(1, "1");
  add_album(5, "1,5");
  add_image(10, 5);
  add_image(11, 0);
  std::vector<gallery::CategoryRecord> albums = state.cached_categories();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[0].subalbum_count, 1);  // counted by the album tree
  EXPECT_EQ(state.in_album_count(), 1);
  state.clear_category_cache();
  EXPECT_EQ(state.cached_categories().size(), 2u);
  add_album(9, "1,5,9");
  EXPECT_EQ(state.cached_categories().size(), 3u);
  // Any write of content on the shown connection, with no clearing call.
  exec("INSERT INTO _image_category (image_id, category_id) VALUES (11, 9)");
  EXPECT_EQ(state.in_album_count(), 2);
  EXPECT_EQ(state.cached_categories()[2].image_count, 1);
}

TEST_F(GalleryStateTest, OrphansCountedAgainAfterResetOrAWrite) {
  add_album(1, "1");
  add_image(10, 1);
  add_image(11, 0);
  EXPECT_EQ(state.orphan_count(), 1);
  state.reset_orphan_count();
  EXPECT_EQ(state.orphan_count(), 1);
  add_image(12, 0);
  EXPECT_EQ(state.orphan_count(), 2);
  add_image(13, 0);
  EXPECT_EQ(state.orphan_count(), 3);
}

// One write makes every cached view of content stale at once: the albums,
// the tags and their menubar markup, the result ids, the slider values and
// the authors.
TEST_F(GalleryStateTest, AnyWriteMakesEveryCacheStaleAtOnce) {
  add_album(1, "1");
  add_image(10, 1);
  exec("INSERT INTO _tags (id, name, url_name) VALUES (3, 't', 't')");
  state.result_query = gallery::IndexQuery_init();
  state.result_query.category = "1";
  EXPECT_EQ(state.current_image_ids(), std::vector<std::string>{"10"});
  EXPECT_EQ(state.cached_tags().size(), 1u);
  EXPECT_EQ(state.cached_categories().size(), 1u);
  state.all_tags_html = "kept markup";
  state.result_tags_html = "kept markup";
  {
    gallery::MutexLock guard(state.lock);
    state.batch_sliders.creation_days = {1};
  }
  EXPECT_TRUE(state.cached_authors().empty());
  state.drop_stale_caches();  // nothing written: all kept
  EXPECT_EQ(state.all_tags_html, "kept markup");

  exec("UPDATE _images SET author = 'Ann' WHERE id = 10");
  state.drop_stale_caches();
  EXPECT_EQ(state.all_tags_html, "");
  EXPECT_EQ(state.result_tags_html, "");
  EXPECT_TRUE(state.tags.empty());
  {
    gallery::MutexLock guard(state.lock);
    EXPECT_TRUE(state.batch_sliders.creation_days.empty());
  }
  EXPECT_EQ(state.cached_authors(), (std::map<std::string, int>{{"Ann", 1}}));
  add_image(11, 1);
  EXPECT_EQ(state.current_image_ids().size(), 2u);
  EXPECT_EQ(state.current_image_count(), 2);
}

TEST_F(GalleryStateTest, GallerySwitchEmptiesTheCaches) {
  add_album(1, "1");
  exec("INSERT INTO _tags (id, name, url_name) VALUES (3, 't', 't')");
  state.cached_categories();
  state.cached_tags();
  state.all_tags_html = "x";
  state.result_tags_html = "y";
  state.clear_gallery_caches();
  EXPECT_TRUE(state.tags.empty());
  EXPECT_EQ(state.all_tags_html, "");
  EXPECT_EQ(state.result_tags_html, "");
  exec("DELETE FROM _categories");
  EXPECT_TRUE(state.cached_categories().empty());
}

// Two galleries' databases shown in turn, as a gallery switch shows them:
// the data-access objects get the other handle, then the caches are
// cleared for the switch. Statements run on a database are counted.
class GallerySwitchTest : public GalleryStateTest {
 protected:
  void SetUp() override {
    GalleryStateTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(gallery::open_keyed_database(dir_ + "/other.db",
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &other_),
              SQLITE_OK);
    std::string error;
    ASSERT_EQ(gallery::apply_gallery_schema(other_, read_gallery_schema(), &error), SQLITE_OK)
        << error;
    for (sqlite3* db : {handle_, other_})
      sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statement, &statements_);
    show(handle_, "public");
  }
  void TearDown() override {
    for (sqlite3* db : {handle_, other_})
      if (db != nullptr) sqlite3_trace_v2(db, 0, nullptr, nullptr);
    GalleryStateTest::TearDown();
    sqlite3_close(other_);
  }
  void show(sqlite3* db, const char* gallery) {
    gallery::gallery_db().set_handle(db);
    gallery::image_db().set_handle(db);
    state.gallery = gallery;
    state.clear_gallery_caches();
  }
  // Shows the other database and comes back to the fixture's.
  void switch_away_and_back() {
    show(other_, "private");
    show(handle_, "public");
  }
  static int count_statement(unsigned, void* counter, void*, void*) {
    ++*static_cast<int*>(counter);
    return 0;
  }

  sqlite3* other_ = nullptr;
  int statements_ = 0;
};

TEST_F(GallerySwitchTest, EachDatabaseKeepsItsOwnAlbumsAcrossSwitches) {
  add_album(1, "1");
  add_image(10, 1);
  add_image(11, 1);
  show(handle_, "public");  // shown with these rows
  {
    gallery::MutexLock hold(state.lock);
    state.batch_sliders.widths = {640};
  }
  ASSERT_EQ(state.cached_categories().size(), 1u);
  EXPECT_EQ(state.in_album_count(), 2);

  show(other_, "private");
  EXPECT_TRUE(state.cached_categories().empty());  // the other gallery's own (none)
  EXPECT_EQ(state.in_album_count(), 0);

  show(handle_, "public");
  statements_ = 0;
  const std::vector<gallery::CategoryRecord> albums = state.cached_categories();
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].image_count, 2);
  EXPECT_EQ(state.in_album_count(), 2);
  {
    gallery::MutexLock hold(state.lock);
    EXPECT_EQ(state.batch_sliders.widths, std::vector<int>{640});
  }
  EXPECT_EQ(statements_, 0) << "albums read again after the switch";
}

// Rows written behind the caches' back, while the gallery is shown or while
// the other one is (the switch re-dating its images, say), are read after
// the switch back; a visit count is no such write.
TEST_F(GallerySwitchTest, AnyWriteSinceShownIsReadAfterTheSwitchBack) {
  add_album(1, "1");
  add_image(10, 1);
  show(handle_, "public");
  state.cached_categories();
  ASSERT_EQ(gallery::image_db().update_images_hit("10"), SQLITE_OK);
  switch_away_and_back();
  EXPECT_EQ(state.in_album_count(), 1);  // kept: nothing but a visit written

  add_image(11, 1);  // while shown
  state.cached_categories();
  switch_away_and_back();
  EXPECT_EQ(state.cached_categories()[0].image_count, 2);
  EXPECT_EQ(state.in_album_count(), 2);

  show(other_, "private");
  add_image(12, 1);  // while the other gallery is shown
  show(handle_, "public");
  EXPECT_EQ(state.cached_categories()[0].image_count, 3);
  EXPECT_EQ(state.in_album_count(), 3);
}

// Images added, moved and deleted after a switch back are counted after
// the next switch back: nothing of what was put aside is given back twice.
TEST_F(GallerySwitchTest, ChangesAfterASwitchBackShowAfterTheNextOne) {
  add_album(1, "1");
  add_album(2, "2");
  add_image(10, 1);
  show(handle_, "public");
  state.cached_categories();
  switch_away_and_back();
  ASSERT_EQ(state.in_album_count(), 1);  // given back

  struct Change {
    const char* what;
    std::string sql;
    int album1, album2, in_albums;
  };
  const Change changes[] = {
      {"import",
       "INSERT INTO _images (id, file, path, name, date_available) VALUES"
       " (11, 'g.jpg', '/_upload/g.jpg', 'n', 0);"
       " INSERT INTO _image_category (image_id, category_id) VALUES (11, 1)",
       2, 0, 2},
      {"move", "UPDATE _image_category SET category_id = 2 WHERE image_id = 10", 1, 1, 2},
      {"deletion",
       "DELETE FROM _image_category WHERE image_id = 11; DELETE FROM _images"
       " WHERE id = 11",
       0, 1, 1},
  };
  for (const Change& change : changes) {
    exec(change.sql);
    state.clear_category_cache();  // as every handler of such a change does
    switch_away_and_back();
    const std::vector<gallery::CategoryRecord> albums = state.cached_categories();
    ASSERT_EQ(albums.size(), 2u) << change.what;
    EXPECT_EQ(albums[0].image_count, change.album1) << change.what;
    EXPECT_EQ(albums[1].image_count, change.album2) << change.what;
    EXPECT_EQ(state.in_album_count(), change.in_albums) << change.what;
  }
}

TEST_F(GallerySwitchTest, ClearedWhileShownMeansReadAfresh) {
  add_album(1, "1");
  exec("INSERT INTO _tags (id, name, url_name) VALUES (3, 't', 't')");
  show(handle_, "public");
  state.cached_categories();
  state.cached_tags();
  show(other_, "private");
  // The gallery left changes no more: what the other one shows is cleared
  // as usual, and the one left keeps its own.
  state.cached_categories();
  state.clear_category_cache();
  state.clear_tag_caches();
  show(handle_, "public");
  EXPECT_EQ(state.cached_categories().size(), 1u);
  EXPECT_EQ(state.cached_tags().size(), 1u);
  // The tags of the gallery shown emptied: read again after the next switch.
  state.clear_tag_caches();
  exec("INSERT INTO _tags (id, name, url_name) VALUES (4, 'u', 'u')");
  switch_away_and_back();
  EXPECT_EQ(state.cached_tags().size(), 2u);
}

TEST_F(GallerySwitchTest, GpsCellsReadOnceUntilImagesChange) {
  exec(
      "INSERT INTO _images (id, file, path, name, longitude, latitude) VALUES"
      " (10, 'f.jpg', '/_upload/f.jpg', 'n', 2.5, 48.5)");
  show(handle_, "public");
  ASSERT_EQ(state.cached_gps_points().size(), 1u);
  switch_away_and_back();
  statements_ = 0;
  EXPECT_EQ(state.cached_gps_points().size(), 1u);
  EXPECT_EQ(state.cached_gps_points().size(), 1u);
  EXPECT_EQ(statements_, 0);
  // Any image written is seen, through a handler's clearing or not.
  exec(
      "INSERT INTO _images (id, file, path, name, longitude, latitude) VALUES"
      " (11, 'g.jpg', '/_upload/g.jpg', 'n', -70.5, 40.5)");
  EXPECT_EQ(state.cached_gps_points().size(), 2u);
  exec("DELETE FROM _images WHERE id = 11");
  EXPECT_EQ(state.cached_gps_points().size(), 1u);
}

// The authors of the search form: read once, kept across a switch, read
// again after any write of an image, whoever writes it.
TEST_F(GallerySwitchTest, AuthorsReadOnceUntilImagesChange) {
  exec(
      "INSERT INTO _images (id, file, path, name, author) VALUES"
      " (10, 'f.jpg', '/_upload/f.jpg', 'n', 'Ann'), (11, 'g.jpg', '/_upload/g.jpg', 'n', 'Ann')");
  show(handle_, "public");
  using Authors = std::map<std::string, int>;
  ASSERT_EQ(state.cached_authors(), (Authors{{"Ann", 2}}));
  switch_away_and_back();
  statements_ = 0;
  EXPECT_EQ(state.cached_authors(), (Authors{{"Ann", 2}}));
  EXPECT_EQ(state.cached_authors(), (Authors{{"Ann", 2}}));
  EXPECT_EQ(statements_, 0);
  exec("UPDATE _images SET author = 'Bo' WHERE id = 11");
  EXPECT_EQ(state.cached_authors(), (Authors{{"Ann", 1}, {"Bo", 1}}));
  exec("DELETE FROM _images WHERE id = 10");
  EXPECT_EQ(state.cached_authors(), (Authors{{"Bo", 1}}));
  // Written while another gallery is shown: not given back when it returns.
  show(other_, "private");
  exec("UPDATE _images SET author = 'Cy' WHERE id = 11");
  show(handle_, "public");
  EXPECT_EQ(state.cached_authors(), (Authors{{"Cy", 1}}));
}

// A listing without images is an answer: its statement runs once, until
// the listing changes.
TEST_F(GallerySwitchTest, EmptyListingIsNotAskedForAgain) {
  state.result_query = gallery::IndexQuery_init();
  state.result_query.category = "7";
  state.clear_search_cache();
  EXPECT_TRUE(state.current_image_ids().empty());
  statements_ = 0;
  EXPECT_EQ(state.current_image_count(), 0);
  EXPECT_TRUE(state.current_image_ids().empty());
  EXPECT_EQ(statements_, 0);
  add_album(7, "7");
  add_image(10, 7);
  state.clear_search_cache();
  EXPECT_EQ(state.current_image_ids(), std::vector<std::string>{"10"});
}

// Several threads fill and clear the guarded caches at once; the sanitizer
// build catches any unguarded access.
TEST_F(GalleryStateTest, GuardedCachesUnderConcurrentUse) {
  for (int i = 1; i <= 20; ++i) add_album(i, std::to_string(i));
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        if ((i + t) % 3 == 0) state.clear_category_cache();
        std::vector<gallery::CategoryRecord> albums = state.cached_categories();
        EXPECT_TRUE(albums.empty() || albums.size() == 20u);
        state.clear_search_cache();
        state.current_image_count();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A write that names what it changes (ContentEdit) is followed in place by
// the shared caches, with exactly what a full read gives; a write they cannot
// vouch for leaves them to be read again. Whether they were read again is
// seen through a row written behind their back on a second, uncounted
// connection: a full read shows it, a cache followed in place does not.
class ContentEditTest : public GalleryStateTest {
 protected:
  void SetUp() override {
    GalleryStateTest::SetUp();
    add_album(1, "1");
    add_album(5, "1,5");
    add_image(10, 5);
    add_image(11, 0);
    add_image(12, 1);
    exec("INSERT INTO _tags (id, name, url_name) VALUES (3, 't', 't'), (4, 'u', 'u')");
    exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 3)");
    exec("UPDATE _images SET author = 'Ann' WHERE id = 10");
    shared().clear_gallery_caches();
    fill(&shared());
  }
  void TearDown() override {
    shared().clear_gallery_caches();
    GalleryStateTest::TearDown();
  }
  static GalleryState& shared() { return gallery::gallery_state(); }
  static void fill(GalleryState* caches) {
    caches->cached_categories();
    caches->cached_tags();
    caches->cached_authors();
    caches->orphan_count();
  }
  // The views of `caches`, as text.
  static std::vector<std::string> views(GalleryState* caches) {
    std::vector<std::string> out;
    for (const gallery::CategoryRecord& a : caches->cached_categories())
      out.push_back("album " + a.id + " " + a.uppercats + " " + std::to_string(a.image_count) +
                    "/" + std::to_string(a.subalbum_image_count) + "/" +
                    std::to_string(a.subalbum_count) + " cover " + a.representative_picture_id);
    for (const gallery::TagRecord& t : caches->cached_tags())
      out.push_back("tag " + t.id + " " + t.name + " " + std::to_string(t.nb));
    for (const auto& [author, count] : caches->cached_authors())
      out.push_back("author " + author + " " + std::to_string(count));
    out.push_back("in albums " + std::to_string(caches->in_album_count()));
    out.push_back("orphans " + std::to_string(caches->orphan_count()));
    return out;
  }
  // The statements `sql` run as one write that names `images` (no image
  // when empty).
  void named_write(const std::vector<int64_t>& images, const std::vector<std::string>& sql) {
    gallery::ContentEdit edit;
    if (images.empty()) {
      edit.name_no_image();
    } else {
      edit.name_images(images);
    }
    for (const std::string& statement : sql) exec(statement);
    edit.finish();
  }
  // What a full read gives now.
  std::vector<std::string> full_read() {
    GalleryState fresh;
    return views(&fresh);
  }
  // A tag link behind the caches' back; true when the shared caches show it
  // (they were read again).
  bool read_again() {
    if (second_ == nullptr) {
      second_ = open_second();
      sqlite3_update_hook(second_, nullptr, nullptr);  // its writes go uncounted
    }
    const std::string sql = "INSERT INTO _image_tag (image_id, tag_id) VALUES (" +
                            std::to_string(100 + ++sneaked_) + ", 3)";
    EXPECT_EQ(sqlite3_exec(second_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return views(&shared()) == full_read();
  }
  sqlite3* second_ = nullptr;
  int sneaked_ = 0;
};

TEST_F(ContentEditTest, NamedWritesAreFollowedAsAFullReadGivesThem) {
  struct Case {
    const char* what;
    bool tags_kept;  // the menu of every tag stays as it was
    std::vector<int64_t> images;
    std::vector<std::string> sql;
  };
  const Case cases[] = {
      {"links and author",
       false,
       {10, 11},
       {"INSERT INTO _image_category (image_id, category_id) VALUES (11, 5)",
        "DELETE FROM _image_tag WHERE image_id = 10",
        "INSERT INTO _image_tag (image_id, tag_id) VALUES (11, 4), (10, 4)",
        "UPDATE _images SET author = 'Bob' WHERE id = 10"}},
      {"an album moved and a cover",
       true,
       {},
       {"UPDATE _categories SET uppercats = '5' WHERE id = 5",
        "UPDATE _categories SET representative_picture_id = 10 WHERE id = 5"}},
      {"a new tag and a deleted image",
       false,
       {12},
       {"INSERT INTO _tags (id, name, url_name) VALUES (7, 'a', 'a')",
        "INSERT INTO _image_tag (image_id, tag_id) VALUES (12, 7)",
        "DELETE FROM _images WHERE id = 12"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared().clear_gallery_caches();
    fill(&shared());
    std::string menu_before;
    gallery::tag_menubar_all(&menu_before);
    named_write(c.images, c.sql);
    // The menu of every tag, kept or made anew, is the one the tags give now.
    const bool menu_kept = !shared().all_tags_html.empty();
    std::string menu;
    gallery::tag_menubar_all(&menu);
    shared().all_tags_html.clear();
    std::string fresh_menu;
    gallery::tag_menubar_all(&fresh_menu);
    EXPECT_EQ(menu, fresh_menu);
    EXPECT_EQ(menu_kept, c.tags_kept);
    EXPECT_EQ(views(&shared()), full_read());
    EXPECT_FALSE(read_again());  // followed, not read
  }
}

// The menubar of a listing after a named write, kept and mended or made
// anew, is the one a fresh build gives: whether the write changed the
// links of a listed image, of another image, or only the tags. The steps
// follow one another.
TEST_F(ContentEditTest, ResultMenubarAfterAWriteIsAFreshOne) {
  struct Step {
    const char* what;
    std::vector<int64_t> images;
    std::vector<std::string> sql;
    const char* shown;  // a title the menubar shows after the write
  };
  const Step steps[] = {
      {"a tag renamed", {}, {"UPDATE _tags SET name = 'v' WHERE id = 3"}, "v 1"},
      {"a link of another image counted by a listed tag",
       {11},
       {"INSERT INTO _image_tag (image_id, tag_id) VALUES (11, 3)"},
       "v 2"},
      {"a link of a listed image",
       {12},
       {"INSERT INTO _image_tag (image_id, tag_id) VALUES (12, 4)"},
       "u 1"},
      {"a new tag before the others",
       {},
       {"INSERT INTO _tags (id, name, url_name) VALUES (2, 'a', 'a')"},
       "v 2"},
      {"a new tag, on another image",
       {11},
       {"INSERT INTO _tags (id, name, url_name) VALUES (8, 'b', 'b')",
        "INSERT INTO _image_tag (image_id, tag_id) VALUES (11, 8)"},
       "u 1"},
      {"a tag without images deleted", {}, {"DELETE FROM _tags WHERE id = 2"}, "v 2"},
      {"a link of a listed image gone",
       {10},
       {"DELETE FROM _image_tag WHERE image_id = 10"},
       "u 1"},
      {"a tag renamed where it stands", {}, {"UPDATE _tags SET name = 'uu' WHERE id = 4"}, "uu 1"},
      {"a tag row written where it stands, and linked to another image",
       {11},
       {"UPDATE _tags SET url_name = 'x' WHERE id = 4",
        "INSERT INTO _image_tag (image_id, tag_id) VALUES (11, 4)"},
       "uu 2"},
      {"a listed image deleted", {12}, {"DELETE FROM _images WHERE id = 12"}, nullptr},
  };
  shared().result_query = gallery::IndexQuery_init();
  shared().result_query.list = "10,12";
  std::string menu;
  gallery::tag_menubar_for_results(&menu);
  ASSERT_NE(menu.find("title=\"t 1\""), std::string::npos) << menu;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    named_write(step.images, step.sql);
    gallery::tag_menubar_for_results(&menu);
    shared().clear_search_cache();
    ++shared().result_links_serial;
    std::string fresh;
    gallery::tag_menubar_for_results(&fresh);
    EXPECT_EQ(menu, fresh);
    if (step.shown != nullptr) {
      EXPECT_NE(menu.find(std::string("title=\"") + step.shown + "\""), std::string::npos) << menu;
    } else {
      EXPECT_EQ(menu, "");
    }
  }
}

// The tag menubars after writes that add tags (first, between the others
// and last; two in one write; two writes before one menubar), and that
// count or rename tags after them, are those made afresh from the tag
// cache: the menubar of every tag and that of `list`, kept and mended or
// made anew.
void expect_tag_menubars_after_tags_came(
    const char* list,
    const std::function<void(const std::vector<int64_t>&, const std::vector<std::string>&)>&
        write) {
  GalleryState& state = gallery::gallery_state();
  state.result_query = gallery::IndexQuery_init();
  state.result_query.list = list;
  const auto menubars = [&] {
    std::string all;
    std::string results;
    gallery::tag_menubar_all(&all);
    gallery::tag_menubar_for_results(&results);
    return all + "\n" + results;
  };
  const auto fresh_menubars = [&] {
    state.note_tags_rewritten();  // the kept items take the whole cache in
    state.all_tags_html.clear();
    // Another listing in between: the menubar of this one is built anew.
    state.result_query.list = "11";
    state.clear_search_cache();
    std::string other;
    gallery::tag_menubar_for_results(&other);
    state.result_query.list = list;
    state.clear_search_cache();
    return menubars();
  };
  struct Write {
    std::vector<int64_t> images;
    std::vector<std::string> sql;
  };
  const auto tag = [](int id, const char* name) {
    return "INSERT INTO _tags (id, name, url_name) VALUES (" + std::to_string(id) + ", '" + name +
           "', '" + name + "')";
  };
  const auto link = [](int image, int tag_id) {
    return "INSERT INTO _image_tag (image_id, tag_id) VALUES (" + std::to_string(image) + ", " +
           std::to_string(tag_id) + ")";
  };
  struct Step {
    const char* what;
    std::vector<Write> writes;  // each a write of its own, then the menubars
  };
  const Step steps[] = {
      {"a tag first, on another image", {{{11}, {tag(20, "a"), link(11, 20)}}}},
      {"a tag between, on a listed image", {{{10}, {tag(21, "tb"), link(10, 21)}}}},
      {"a tag last, on another image", {{{11}, {tag(22, "z"), link(11, 22)}}}},
      {"a listed tag counted anew behind them", {{{11}, {link(11, 4)}}}},
      {"two tags in one write", {{{11}, {tag(23, "b"), tag(24, "y"), link(11, 24)}}}},
      {"two writes, the second one's tag before the first one's, then the menubars",
       {{{11}, {tag(26, "ta"), link(11, 3)}}, {{11}, {tag(25, "c"), link(11, 25)}}}},
      {"a tag came, then one after it was renamed where it stands",
       {{{}, {tag(27, "d")}}, {{}, {"UPDATE _tags SET name = 'x' WHERE id = 24"}}}},
      {"a tag went and another came",
       {{{11},
         {"DELETE FROM _image_tag WHERE tag_id = 22", "DELETE FROM _tags WHERE id = 22",
          tag(28, "e"), link(11, 28)}}}},
  };
  std::string before = menubars();
  ASSERT_EQ(before, fresh_menubars());
  // Compared every second step: what a mended menubar keeps must also
  // hold for the next mend.
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    for (const Write& w : steps[i].writes) write(w.images, w.sql);
    const std::string after = menubars();
    EXPECT_NE(after, before) << "each step shows in a menubar";
    if (i % 2 == 1) {
      EXPECT_EQ(after, fresh_menubars());
    }
    before = after;
  }
}

TEST_F(ContentEditTest, TagMenubarsOfAListingAfterTagsCameAreFreshOnes) {
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (12, 4), (12, 3), (10, 4)");
  fill(&shared());
  expect_tag_menubars_after_tags_came(
      "10,12", [&](const std::vector<int64_t>& images, const std::vector<std::string>& sql) {
        named_write(images, sql);
      });
}

TEST_F(ContentEditTest, TagMenubarsOfAnEmptyListingAfterTagsCameAreFreshOnes) {
  expect_tag_menubars_after_tags_came(
      "99", [&](const std::vector<int64_t>& images, const std::vector<std::string>& sql) {
        named_write(images, sql);
      });
}

// The images a chain of followed writes left alone, as seen from a stamp
// taken before them: the chain ends at a write that was not followed, and
// a stamp from before the chain began vouches for nothing.
TEST_F(ContentEditTest, ImagesUnwrittenSinceFollowTheChainOfWrites) {
  gallery::ContentStamp before;
  before.mark();
  const auto unwritten = [&](const gallery::ContentStamp& since, int64_t image) {
    return shared().images_unwritten_since(since, {image});
  };
  EXPECT_TRUE(unwritten(before, 10)) << "nothing written";
  named_write({11}, {"UPDATE _images SET name = 'x' WHERE id = 11"});
  EXPECT_TRUE(unwritten(before, 10));
  EXPECT_FALSE(unwritten(before, 11)) << "named by the write";
  named_write({12}, {"UPDATE _images SET name = 'y' WHERE id = 12"});
  EXPECT_TRUE(unwritten(before, 10)) << "two followed writes, one after the other";
  EXPECT_FALSE(unwritten(before, 11)) << "named by the first of them";
  gallery::ContentStamp between;
  between.mark();
  EXPECT_FALSE(shared().images_unwritten_since(gallery::ContentStamp(), {10})) << "no stamp";

  exec("UPDATE _images SET name = 'z' WHERE id = 12");  // behind the caches' back
  EXPECT_FALSE(unwritten(before, 10)) << "a write not followed";
  EXPECT_FALSE(unwritten(between, 10));
  fill(&shared());  // read again: a new chain may start
  gallery::ContentStamp after;
  after.mark();
  named_write({11}, {"UPDATE _images SET name = 'w' WHERE id = 11"});
  EXPECT_TRUE(unwritten(after, 10));
  EXPECT_FALSE(unwritten(before, 10)) << "from before the chain began";

  shared().clear_gallery_caches();
  EXPECT_FALSE(unwritten(after, 10)) << "the caches forgotten";
}

// An album's listing after writes of album rows alone is the one a fresh
// read gives: kept through a move and another album's order, read again
// when its own order changes.
TEST_F(ContentEditTest, AlbumListingAfterWritesOfAlbumsIsAFreshOne) {
  add_image(13, 5);
  add_image(14, 5);
  exec("UPDATE _images SET file = 'f' || (90 - id) || '.jpg'");
  exec("UPDATE _categories SET image_order = 'file ASC' WHERE id = 5");
  shared().clear_gallery_caches();
  fill(&shared());
  shared().result_query = gallery::IndexQuery_init();
  shared().result_query.category = "5";
  const auto fresh = [] {
    std::vector<std::string> ids;
    gallery::image_db().get_image_ids(shared().result_query, &ids);
    return ids;
  };
  ASSERT_EQ(shared().current_image_ids(), (std::vector<std::string>{"14", "13", "10"}));
  struct Step {
    const char* what;
    std::vector<std::string> sql;
    std::vector<std::string> shown;
  };
  const Step steps[] = {
      {"the album moved",
       {"UPDATE _categories SET uppercats = '5', id_uppercat = NULL WHERE id = 5"},
       {"14", "13", "10"}},
      {"another album's order",
       {"UPDATE _categories SET image_order = 'file DESC' WHERE id = 1"},
       {"14", "13", "10"}},
      {"its own order",
       {"UPDATE _categories SET image_order = 'file DESC' WHERE id = 5"},
       {"10", "13", "14"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    named_write({}, step.sql);
    EXPECT_EQ(shared().current_image_ids(), step.shown);
    EXPECT_EQ(shared().current_image_ids(), fresh());
  }
}

TEST_F(ContentEditTest, WritesTheCachesCannotVouchForAreReadAgain) {
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"another table",
       [&] { exec("INSERT INTO _caddie (user_id, element_id) VALUES ('u', 10)"); }},
      {"links of images not named",
       [&] { exec("INSERT INTO _image_category (image_id, category_id) VALUES (11, 5)"); }},
      {"another thread's row",
       [&] {
         exec("UPDATE _images SET author = 'Bob' WHERE id = 10");
         std::thread other([&] { exec("UPDATE _images SET author = 'Cy' WHERE id = 11"); });
         other.join();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared().clear_gallery_caches();
    fill(&shared());
    gallery::ContentEdit edit;
    if (std::string(c.what) == "links of images not named") {
      edit.name_no_image();
    } else {
      edit.name_images({10});
    }
    c.write();
    edit.finish();
    EXPECT_TRUE(read_again());
  }
}

}  // namespace
}  // namespace gallery_test
