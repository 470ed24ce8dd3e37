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

// A listing without images names every tag that has an image, in the order
// of the tag ids (as the links give them), whatever order the tag cache
// holds them in.
TEST_F(TagMenubarTest, AnEmptyResultShowsEveryLinkedTagInIdOrder) {
  exec(
      "INSERT INTO _tags (id, name, url_name) VALUES (7, 'alpha', 'a'), (3, 'beta', 'b'),"
      " (12, 'gamma', 'g'), (5, 'unused', 'u')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0), (11, 'g.jpg', '/_upload/g.jpg', 'm', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 12), (11, 7), (10, 3)");
  state.cached_tags();
  state.result_query.list = "99";  // no such image
  ASSERT_TRUE(state.current_image_ids().empty());
  std::string bar;
  gallery::tag_menubar_for_results(&bar);
  const size_t three = bar.find("tags=3\"");
  const size_t seven = bar.find("tags=7\"");
  const size_t twelve = bar.find("tags=12\"");
  ASSERT_NE(three, std::string::npos) << bar;
  ASSERT_NE(seven, std::string::npos) << bar;
  ASSERT_NE(twelve, std::string::npos) << bar;
  EXPECT_LT(three, seven);
  EXPECT_LT(seven, twelve);
  EXPECT_EQ(bar.find("unused"), std::string::npos) << bar;
}

}  // namespace
}  // namespace gallery_test
