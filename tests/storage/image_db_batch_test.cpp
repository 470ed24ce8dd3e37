// ImageDb::update_images: the batch actions of the administration pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/image_db.h"
#include "support/image_fixture.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;

class ImageDbBatchTest : public gallery_test::ImageDbFixture {
 protected:
  // Albums 1 to 3; images 1 to 4; image 1 in albums 1 and 2 and the cover
  // of both; image 2 in album 1; image 3 in album 3; image 4 in no album.
  void SetUp() override {
    ImageDbFixture::SetUp();
    add_album(1, "one", 0, 1);
    add_album(2, "two", 0, 1);
    add_album(3, "three", 0, 3);
    for (int id = 1; id <= 4; ++id) {
      gallery_test::TestImage image;
      image.id = id;
      image.name = "n" + std::to_string(id);
      image.author = "a" + std::to_string(id);
      add_image(image);
    }
    link_album(1, 1);
    link_album(1, 2);
    link_album(2, 1);
    link_album(3, 3);
    add_tag(1, "t1");
    add_tag(2, "t2");
    add_tag(3, "t3");
    link_tag(1, 1);
    link_tag(2, 1);
    add_caddie("u", 1);
    add_favorite("u", 1);
    add_favorite("v", 2);
  }

  Lines links() {
    return rows("select image_id, category_id, rank from _image_category order by 1, 2");
  }
  Lines tag_links() { return rows("select image_id, tag_id from _image_tag order by 1, 2"); }
  Lines covers() {
    return rows("select id, representative_picture_id from _categories order by id");
  }
};

TEST_F(ImageDbBatchTest, DeleteRemovesEveryRowOfTheImages) {
  ASSERT_EQ(images_.update_images("delete", "1,x,4", ""), SQLITE_OK);
  EXPECT_EQ(rows("select id from _images order by id"), (Lines{"2", "3"}));
  EXPECT_EQ(links(), (Lines{"2|1|2", "3|3|3"}));
  EXPECT_EQ(tag_links(), (Lines{"2|1"}));
  EXPECT_EQ(value("select count(*) from _caddie"), "0");
  EXPECT_EQ(rows("select user_id, image_id from _favorites"), (Lines{"v|2"}));
  EXPECT_EQ(covers(), (Lines{"1|2", "2|<null>", "3|3"}));
}

TEST_F(ImageDbBatchTest, FailingStatementLeavesNothingChangedAndIsReported) {
  struct Case {
    const char* action;
    const char* ids;
    const char* value;
    const char* event;
    const char* table;
    const char* log_line;
  };
  const Case cases[] = {
      // A failed delete of the image row itself is reported, not only the
      // tag links.
      {"delete", "2,1", "", "DELETE", "_images", "update_images\tforced failure"},
      {"delete", "2,1", "", "DELETE", "_favorites", "update_images\tforced failure"},
      // "move" that cannot link leaves the images in their albums.
      {"move", "1,2", "3", "INSERT", "_image_category", "update_images\tforced failure"},
      {"associate", "3,4", "1", "INSERT", "_image_category", "update_images\tforced failure"},
      {"dissociate", "1,2", "1", "DELETE", "_image_category", "dissociate\tforced failure"},
      {"add_tags", "1,2", "2,3", "INSERT", "_image_tag", "update_images\tforced failure"},
      {"del_tags", "1,2", "1", "DELETE", "_image_tag", "del_tags\tforced failure"},
      {"author", "1,2", "x", "UPDATE", "_images", "author\tforced failure"},
      {"title", "1,2", "x", "UPDATE", "_images", "title\tforced failure"},
      {"url", "1,2", "x", "UPDATE", "_images", "url\tforced failure"},
      {"coi", "1,2", "1", "UPDATE", "_images", "coi\tforced failure"},
      // The cover repair after the action is part of the same batch.
      {"level", "", "", "UPDATE", "_categories", "set_representative_picture_id\tforced failure"},
      {"dissociate", "1", "1", "UPDATE", "_categories",
       "set_representative_picture_id\tforced failure"},
  };
  exec("update _categories set representative_picture_id = 4 where id = 3");  // for "level"
  int trigger = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.table);
    // Fails on the second image only (or on any row of the covers), so that
    // the first changes would have been made.
    fail_when(c.event, c.table,
              std::string(c.table) == "_categories"  ? "1"
              : std::string(c.event) == "INSERT"     ? "NEW.image_id <> 1 and NEW.image_id <> 3"
              : std::string(c.table) == "_images"    ? "OLD.id = 2 or OLD.id = 4"
              : std::string(c.table) == "_favorites" ? "1"
                                                     : "OLD.image_id = 2");
    ++trigger;
    const Lines before = snapshot();
    const size_t log_size = log_messages().size();
    EXPECT_EQ(images_.update_images(c.action, c.ids, c.value), SQLITE_CONSTRAINT);
    EXPECT_EQ(snapshot(), before);
    Lines log = log_messages();
    ASSERT_EQ(log.size(), log_size + 1);
    EXPECT_EQ(log.back(), c.log_line);
    EXPECT_EQ(sqlite3_get_autocommit(handle_), 1);  // no transaction left open
    for (const std::string& name : rows("select name from sqlite_master where type = 'trigger'")) {
      exec("drop trigger " + name);
    }
  }
  EXPECT_EQ(trigger, static_cast<int>(sizeof(cases) / sizeof(cases[0])));
}

TEST_F(ImageDbBatchTest, AssociateAndMoveLinkEachImageOnce) {
  // Image 1 is in album 1 already: no second link, no error.
  ASSERT_EQ(images_.update_images("associate", "1,3,4", "1"), SQLITE_OK);
  EXPECT_EQ(links(), (Lines{"1|1|1", "1|2|1", "2|1|2", "3|1|3", "3|3|3", "4|1|4"}));
  ASSERT_EQ(images_.update_images("move", "1,3", "2"), SQLITE_OK);
  EXPECT_EQ(links(), (Lines{"1|2|1", "2|1|2", "3|2|3", "4|1|4"}));
  // Album 1 lost its cover image, album 3 its only image.
  EXPECT_EQ(covers(), (Lines{"1|2", "2|1", "3|<null>"}));
}

TEST_F(ImageDbBatchTest, LinksAreNotDoubledWithoutAUniqueKey) {
  // A shipped database may lack the key on the pair.
  exec("drop table _image_category");
  exec("create table _image_category (image_id integer, category_id integer, rank integer)");
  exec("drop table _image_tag");
  exec("create table _image_tag (image_id integer, tag_id integer)");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(images_.update_images("associate", "1,2", "3"), SQLITE_OK);
    ASSERT_EQ(images_.update_images("add_tags", "1", "2"), SQLITE_OK);
  }
  EXPECT_EQ(links(), (Lines{"1|3|1", "2|3|2"}));
  EXPECT_EQ(tag_links(), (Lines{"1|2"}));
}

TEST_F(ImageDbBatchTest, DissociateGivesTheAlbumANewCover) {
  ASSERT_EQ(images_.update_images("dissociate", "1", "1"), SQLITE_OK);
  EXPECT_EQ(links(), (Lines{"1|2|1", "2|1|2", "3|3|3"}));
  EXPECT_EQ(covers(), (Lines{"1|2", "2|1", "3|3"}));
}

TEST_F(ImageDbBatchTest, TagsAddedOnceAndRemoved) {
  // "~" around an id is dropped; an existing link is kept once.
  ASSERT_EQ(images_.update_images("add_tags", "1,3", "~2~,1,,x"), SQLITE_OK);
  EXPECT_EQ(tag_links(), (Lines{"1|1", "1|2", "2|1", "3|1", "3|2"}));
  ASSERT_EQ(images_.update_images("del_tags", "1,2", "~1~"), SQLITE_OK);
  EXPECT_EQ(tag_links(), (Lines{"1|2", "3|1", "3|2"}));
}

TEST_F(ImageDbBatchTest, TextActions) {
  ASSERT_EQ(images_.update_images("author", "1,2", "it's"), SQLITE_OK);
  ASSERT_EQ(images_.update_images("author", "3", ""), SQLITE_OK);
  ASSERT_EQ(images_.update_images("title", "2", "t'"), SQLITE_OK);
  ASSERT_EQ(images_.update_images("title", "4", ""), SQLITE_OK);
  ASSERT_EQ(images_.update_images("url", "1", "http://x/'"), SQLITE_OK);
  ASSERT_EQ(images_.update_images("url", "2", ""), SQLITE_OK);
  ASSERT_EQ(images_.update_images("coi", "1,3", "1"), SQLITE_OK);  // stores "0"
  ASSERT_EQ(images_.update_images("coi", "3", ""), SQLITE_OK);
  EXPECT_EQ(rows("select id, author, name, representative_ext, coi from _images order by id"),
            (Lines{"1|it's|n1|http://x/'|0", "2|it's|t'||<null>", "3|<null>|n3|<null>|<null>",
                   "4|a4|<null>|<null>|<null>"}));
}

TEST_F(ImageDbBatchTest, LevelOnlyRepairsCovers) {
  exec("update _categories set representative_picture_id = 4 where id = 3");  // not in album 3
  exec("update _categories set representative_picture_id = null where id = 2");
  ASSERT_EQ(images_.update_images("level", "1", "5"), SQLITE_OK);
  EXPECT_EQ(covers(), (Lines{"1|1", "2|1", "3|3"}));
  EXPECT_EQ(value("select group_concat(level) from _images"), "0,0,0,0");
}

TEST_F(ImageDbBatchTest, RejectedArgumentsChangeNothing) {
  const Lines before = snapshot();
  struct Case {
    const char* action;
    const char* ids;
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"Delete", "1", "", SQLITE_OK},  // actions are compared exactly
      {"drop", "1", "", SQLITE_OK},
      {"delete", "1) or (1=1", "", SQLITE_OK},  // names no image
      {"author", "1) or (1=1", "x", SQLITE_OK},
      {"title", "", "x", SQLITE_OK},
      {"associate", "4", "1 or 1=1", SQLITE_MISMATCH},
      {"move", "1,2", "", SQLITE_MISMATCH},  // would leave them in no album
      {"dissociate", "1", "x", SQLITE_MISMATCH},
      {"add_tags", "1", "1) or (1=1", SQLITE_OK},  // names no tag
  };
  for (const Case& c : cases) {
    EXPECT_EQ(images_.update_images(c.action, c.ids, c.value), c.result) << c.action << c.ids;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(log_messages().empty());
  // A valid id beside a hostile element: only that image changes.
  ASSERT_EQ(images_.update_images("author", "2,1) or (1=1", "x"), SQLITE_OK);
  EXPECT_EQ(rows("select id from _images where author = 'x'"), (Lines{"2"}));
}

}  // namespace
}  // namespace gallery
