#include "core/gallery_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "core/services.h"
#include "pages/language_store.h"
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
  exec("INSERT INTO _config VALUES ('gallery_title', 'Holidays'), ('display', ''),"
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
  exec("INSERT INTO _languages (id, name) VALUES ('de', 'Deutsch');"
       "INSERT INTO _lcid VALUES ('de', '0x0407')");
  state.load_gallery_settings();
  EXPECT_EQ(state.language, "de");
  // Once set, the language is kept.
  exec("DELETE FROM _lcid");
  state.load_gallery_settings();
  EXPECT_EQ(state.language, "de");
}

TEST_F(GalleryStateTest, AlbumCacheIsReadOnceUntilCleared) {
  add_album(1, "1");
  add_album(5, "1,5");
  add_image(10, 5);
  add_image(11, 0);
  std::vector<gallery::CategoryRecord> albums = state.cached_categories();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[0].subalbum_count, 1);  // counted by the album tree
  EXPECT_EQ(state.in_album_count(), 1);
  add_album(9, "1,5,9");
  EXPECT_EQ(state.cached_categories().size(), 2u);
  state.clear_category_cache();
  EXPECT_EQ(state.in_album_count(), 0);
  EXPECT_EQ(state.cached_categories().size(), 3u);
}

TEST_F(GalleryStateTest, OrphansCountedOnceUntilReset) {
  add_album(1, "1");
  add_image(10, 1);
  add_image(11, 0);
  EXPECT_EQ(*state.orphan_count(), 1);
  add_image(12, 0);
  EXPECT_EQ(*state.orphan_count(), 1);
  state.reset_orphan_count();
  EXPECT_EQ(*state.orphan_count(), 2);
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

}  // namespace
}  // namespace gallery_test
