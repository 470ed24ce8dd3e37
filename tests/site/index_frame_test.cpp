// The frame around a long index: the listing's parts are emptied, the tag
// menu is filled in, and the rest of the frame is left as it was.
#include "site/index_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "support/shown_gallery_fixture.h"

namespace gallery_test {
namespace {

class LongIndexFrameTest : public ShownGalleryFixture {};

TEST_F(LongIndexFrameTest, EmptiesTheListingPartsAndFillsTheTagMenu) {
  exec("INSERT INTO _tags (id, name, url_name) VALUES (4, 'harbour', 'h')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available)"
      " VALUES (10, 'f.jpg', '/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 4)");
  std::string page =
      "<nav>{$menubar_tags}</nav>{$search_rules}|{$thumbnailscript}|{$navigationBar}|"
      "{$calendarBar_html}|{$THUMBNAILS}|{$calendar_nav}|{$CATEGORIES}";
  gallery::fill_long_index_frame(&page);

  // Every listing part is gone; the index's own place stays for the caller.
  EXPECT_EQ(page.substr(page.find("</nav>")), "</nav>||||||{$CATEGORIES}");
  const std::string menu = page.substr(0, page.find("</nav>"));
  EXPECT_NE(menu.find("tags=4"), std::string::npos) << menu;
  EXPECT_NE(menu.find("harbour"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("{$menubar_tags}"), std::string::npos) << menu;
}

}  // namespace
}  // namespace gallery_test
