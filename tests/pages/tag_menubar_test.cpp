#include "pages/tag_menubar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root_folder.h"
#include "support/shown_gallery_fixture.h"
#include "support/temp_folder.h"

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

// The items are kept, the menu around them is made in the language of each
// request: a change of language after the items were kept shows.
TEST_F(TagMenubarTest, KeptItemsGetTheMenuOfEachLanguage) {
  TempFolder folder{"tag-menu-"};
  std::filesystem::create_directories(folder.path() + "/template/locales");
  std::ofstream(folder.path() + "/template/locales/tt.properties", std::ios::binary)
      << "$lang['Tags'] = 'Stichworte';\n";
  gallery::platform::set_folders_for_tests(folder.path(), folder.path() + "/user");
  exec("INSERT INTO _tags (id, name, url_name) VALUES (1, 'harbour', 'h')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available) VALUES (10, 'f.jpg', "
      "'/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 1)");
  state.result_query.list = "10";
  const std::string items =
      "<li><a href=\"./index.html?tags=1\" title=\"harbour 1\">harbour</a></li>";
  auto menu = [&](const std::string& title) {
    return "<dl id=\"menuTags\">\r\n  <dt>" + title +
           "</dt>\r\n  <dd>\r\n    <ul class=\"menu-tags\">" + items + "</ul>\r\n  </dd>\r\n</dl>";
  };
  for (const char* language : {"none", "tt", "none"}) {
    gallery::language_store().set_language(language);
    const std::string title = std::string(language) == "tt" ? "Stichworte" : "Tags";
    std::string all;
    gallery::tag_menubar_all(&all);
    EXPECT_EQ(all, menu(title)) << language;
    std::string results;
    gallery::tag_menubar_for_results(&results);
    EXPECT_EQ(results, menu(title)) << language;
  }
  gallery::language_store().set_language("none");
  gallery::platform::set_folders_for_tests("", "");
}

}  // namespace
}  // namespace gallery_test
