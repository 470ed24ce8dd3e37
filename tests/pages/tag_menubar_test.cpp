#include "pages/tag_menubar.h"

#include <gtest/gtest.h>

#include "support/shown_gallery_fixture.h"

namespace gallery_test {
namespace {

class TagMenubarTest : public ShownGalleryFixture {};

TEST_F(TagMenubarTest, TagMenubarSkipsEmptyAndUncachedTags) {
  exec("INSERT INTO _tags (id, name, url_name) VALUES (1, 'a<b', 'a'), (2, 'unused', 'u')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 1)");
  std::string bar;
  // The tag cache is empty: the results menubar does not fill it.
  state.result_query.list = "10";
  gallery::tag_menubar_for_results(&bar);
  EXPECT_EQ(bar, "");
  gallery::tag_menubar_all(&bar);
  EXPECT_NE(bar.find("tags=1"), std::string::npos) << bar;
  EXPECT_NE(bar.find("a&lt;b"), std::string::npos) << bar;  // stored text, escaped
  EXPECT_EQ(bar.find("unused"), std::string::npos) << bar;  // no images
}

}  // namespace
}  // namespace gallery_test
