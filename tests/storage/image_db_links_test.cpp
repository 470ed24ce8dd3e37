// ImageDb: the tags, albums and authors of images.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "storage/image_db.h"
#include "support/image_fixture.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;

class ImageDbLinksTest : public gallery_test::ImageDbFixture {
 protected:
  // Images 4, 5, 7; tags 1 "红色" and 2 "car"; image 4 has both, 5 has 1,
  // 7 none; one link to a tag row that is missing (tag 9).
  void SetUp() override {
    ImageDbFixture::SetUp();
    for (int id : {4, 5, 7}) add_image(id);
    add_tag(1, "红色");
    add_tag(2, "car");
    link_tag(4, 1);
    link_tag(4, 2);
    link_tag(5, 1);
    link_tag(5, 9);
  }

  // Flattens rows to "image|tag|name" and sorts them, so the tests do not depend on row order.
  // Menubar rows have an empty image id and begin with the bar.
  static Lines lines(const std::vector<ImageTagRow>& rows) {
    Lines out;
    for (const ImageTagRow& r : rows) out.push_back(r.image_id + "|" + r.tag_id + "|" + r.tag_name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ImageDbLinksTest, AuthorsWithTheirCounts) {
  exec("update _images set author = 'b' where id = 4");
  exec("update _images set author = 'a''s' where id = 5");
  add_image(8);
  add_image(9);
  exec("update _images set author = 'b' where id = 8");
  exec("update _images set author = '' where id = 9");  // not listed; 7 is NULL
  // The entry set beforehand must survive, since the call adds to the map and does not clear it.
  std::map<std::string, int> authors{{"kept", 3}};
  ASSERT_EQ(images_.get_image_authors(&authors), 0);
  EXPECT_EQ(authors, (std::map<std::string, int>{{"a's", 1}, {"b", 2}, {"kept", 3}}));
}

TEST_F(ImageDbLinksTest, TagsOfListedImages) {
  struct Case {
    const char* ids;
    Lines rows;
    int count;
    Lines menubar;
  };
  // An empty list means every image, while a list with text but no valid id means none. Tag 1 is
  // on images 4 and 5, so it gives two rows but one menubar entry. The link to missing tag 9 is
  // never counted: four links, count 3.
  const Case cases[] = {
      {"", {"4|1|红色", "4|2|car", "5|1|红色"}, 3, {"|1|红色", "|2|car"}},
      {"5", {"5|1|红色"}, 1, {"|1|红色"}},
      {"5,7,x", {"5|1|红色"}, 1, {"|1|红色"}},
      {"7", {}, 0, {}},
      {"5) or (1=1", {}, 0, {}},  // names no image: nothing, not everything
      {",", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    std::vector<ImageTagRow> rows;
    ASSERT_EQ(images_.get_image_tags(c.ids, &rows), 0);
    EXPECT_EQ(lines(rows), c.rows);
    // Starts at -1 so that an expected 0 must have been written by the call.
    int count = -1;
    ASSERT_EQ(images_.get_image_tags_count(c.ids, &count), 0);
    EXPECT_EQ(count, c.count);
    std::vector<ImageTagRow> menubar;
    ASSERT_EQ(images_.get_menubar_tags(c.ids, &menubar), 0);
    EXPECT_EQ(lines(menubar), c.menubar);
  }
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(ImageDbLinksTest, PropertiesAreFramedByCommas) {
  add_album(3, "three");
  add_album(5, "five");
  link_album(4, 3);
  link_album(4, 5);
  std::string albums, tags;
  ASSERT_EQ(images_.get_image_properties("4", &albums, &tags), 0);
  EXPECT_EQ(albums, ",3,5,");
  EXPECT_EQ(tags, ",1,2,");
  // The strings still hold the values of image 4, so the lone comma shows that they are replaced,
  // not appended to.
  ASSERT_EQ(images_.get_image_properties("7", &albums, &tags), 0);
  EXPECT_EQ(albums, ",");
  EXPECT_EQ(tags, ",");
  ASSERT_EQ(images_.get_image_properties("4 or 1=1", &albums, &tags), 0);
  EXPECT_EQ(albums, ",");
  EXPECT_EQ(tags, ",");
}

TEST_F(ImageDbLinksTest, AddImageTagsReplacesTheTagsOfTheList) {
  // The first argument names the images whose old tags go, the second the new pairs. The repeated
  // pair is stored once and the one for "x" is dropped. Image 5 is not listed and keeps its links.
  ASSERT_EQ(images_.add_image_tags("4,7", {{"4", "2"}, {"7", "1"}, {"7", "1"}, {"x", "1"}}),
            SQLITE_OK);
  EXPECT_EQ(rows("select image_id, tag_id from _image_tag order by 1, 2"),
            (Lines{"4|2", "5|1", "5|9", "7|1"}));
  // With no pairs the call just clears the tags of the listed images.
  ASSERT_EQ(images_.add_image_tags("4,7", {}), SQLITE_OK);
  EXPECT_EQ(rows("select image_id, tag_id from _image_tag order by 1, 2"), (Lines{"5|1", "5|9"}));
  // A hostile list removes nothing.
  ASSERT_EQ(images_.add_image_tags("5) or (1=1", {}), SQLITE_OK);
  EXPECT_EQ(value("select count(*) from _image_tag"), "2");
}

TEST_F(ImageDbLinksTest, AddImageTagsFailureKeepsTheOldTags) {
  // The first pair can be inserted and the second is refused, so the failure comes after the old
  // tags were removed and one new link was written. Both steps must be undone.
  fail_when("INSERT", "_image_tag", "NEW.tag_id = 2");
  const Lines before = snapshot();
  EXPECT_EQ(images_.add_image_tags("4,5", {{"4", "1"}, {"5", "2"}}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"add_image_tags\tforced failure"}));
}

TEST_F(ImageDbLinksTest, AlbumsOfListedImages) {
  add_album(3, "three");
  add_album(5, "five");
  link_album(4, 3);
  link_album(4, 5);
  link_album(5, 3);
  struct Case {
    const char* ids;
    Lines albums;
  };
  // Here an empty list gives no albums, unlike get_image_tags, where it means every image. Album 3
  // holds both 4 and 5 and is returned once.
  const Case cases[] = {
      {"4,5", {"3", "5"}}, {"5", {"3"}}, {"", {}}, {"7", {}}, {"4) or (1=1", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> albums;
    ASSERT_EQ(images_.get_image_gategories(c.ids, &albums), 0);
    std::sort(albums.begin(), albums.end());
    EXPECT_EQ(albums, c.albums) << c.ids;
  }
}

}  // namespace
}  // namespace gallery
