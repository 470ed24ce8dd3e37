#include "pages/tag_menubar.h"

#include <gtest/gtest.h>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "support/gallery_db_fixture.h"

namespace gallery_test {
namespace {

using gallery::ImageRecord;

// The process-wide gallery state over a fresh database; its caches are
// emptied before and after each case.
class TagMenubarTest : public GalleryDbFixture {
 protected:
  void SetUp() override {
    GalleryDbFixture::SetUp();
    gallery::gallery_db().set_handle(handle_);
    gallery::image_db().set_handle(handle_);
    gallery::language_store().load_snippet_file(1270);
    saved_gallery_ = state.gallery;
    state.clear_gallery_caches();
  }
  void TearDown() override {
    state.clear_gallery_caches();
    state.result_query = gallery::IndexQuery();
    state.gallery = saved_gallery_;
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    GalleryDbFixture::TearDown();
  }
  gallery::GalleryState& state = gallery::gallery_state();
  std::string saved_gallery_;
};

TEST_F(TagMenubarTest, TagMenubarSkipsEmptyAndUncachedTags) {
  exec("INSERT INTO _tags (id, name, url_name) VALUES (1, 'a<b', 'a'), (2, 'unused', 'u')");
  exec("INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', '/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 1)");
  std::string bar;
  // The tag cache is empty: the results menubar does not fill it.
  state.result_query.list = "10";
  gallery::tag_menubar_for_results(&bar);
  EXPECT_EQ(bar, "");
  gallery::tag_menubar_all(&bar);
  EXPECT_NE(bar.find("tags=1"), std::string::npos) << bar;
  EXPECT_NE(bar.find("a&lt;b"), std::string::npos) << bar;  // stored text, escaped
  EXPECT_EQ(bar.find("unused"), std::string::npos) << bar;   // no images
}

}  // namespace
}  // namespace gallery_test
