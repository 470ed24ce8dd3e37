// GalleryDb: tags and their links, the caddie and favorites (each user's
// own).
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "storage/gallery_db.h"
#include "support/gallery_db_fixture.h"

namespace gallery {
namespace {

using Lines = std::vector<std::string>;

// Starts its tests from one small set of tags whose numbers they count on: 8 is the highest id, so
// the next tag added gets 9. The links name images that have no rows of their own, as these
// methods are tested on the links alone.
class GalleryDbTagsTest : public gallery_test::GalleryDbFixture {
 protected:
  // Tags 3 "beach", 4 "Sea", 5 "sun", 8 "city" and their image links.
  void add_tags() {
    exec(
        "insert into _tags (id, name, url_name, lastmodified) values"
        " (3, 'beach', 'beach', 30), (4, 'Sea', 'sea', 40), (5, 'sun', 'sun', 50),"
        " (8, 'city', 'city', 80)");
    // By tag the images are 3: {1}, 4: {1, 2}, 5: {2, 3} and 8: {3, 9}. The overlaps matter: image
    // 3 is in both 5 and 8, which lets the merge and copy tests meet a link that already exists.
    exec(
        "insert into _image_tag (image_id, tag_id) values"
        " (1, 3), (2, 4), (1, 4), (3, 5), (2, 5), (9, 8), (3, 8)");
  }
  // The id is text, so a test can also pass one that is no number. The other fields keep their
  // defaults.
  static TagRecord tag(const std::string& id, const std::string& name) {
    TagRecord t;
    t.id = id;
    t.name = name;
    return t;
  }
};

TEST_F(GalleryDbTagsTest, AddTagFindsANameWithoutRegardToCase) {
  add_tags();
  TagRecord record = tag("", "BEACH");
  int id = 0;
  // SQLITE_ROW is the answer for a name that exists already: nothing is inserted and the id is
  // that of the stored tag. Callers have to treat it as a success beside SQLITE_OK.
  EXPECT_EQ(db_.add_tag(record, &id), SQLITE_ROW);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(value("select count(*) from _tags"), "4");

  record = tag("", "x'); DROP TABLE _tags;--");
  record.url_name = "it's";
  record.lastmodified = 99;
  ASSERT_EQ(db_.add_tag(record, &id), SQLITE_OK);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(rows("select name, url_name, lastmodified from _tags where id = 9"),
            (Lines{"x'); DROP TABLE _tags;--|it's|99"}));
  EXPECT_EQ(db_.add_tag(record, &id), SQLITE_ROW);  // the stored name is found again
  EXPECT_EQ(id, 9);
}

TEST_F(GalleryDbTagsTest, UpdateTagsEdit) {
  add_tags();
  // An edit changes the name alone: tag 3 becomes "shore" but keeps the url_name "beach". The
  // entry with the id "x" is passed over and the one after it is still applied.
  ASSERT_EQ(db_.update_tags("edit", {tag("3", "shore"), tag("x", "none"), tag("5", "it's")}),
            SQLITE_OK);
  EXPECT_EQ(rows("select id, name, url_name from _tags order by id"),
            (Lines{"3|shore|beach", "4|Sea|sea", "5|it's|sun", "8|city|city"}));
  // An unknown mode does nothing and still answers SQLITE_OK, so the return code doesn't show a
  // mistyped mode.
  EXPECT_EQ(db_.update_tags("other", {tag("3", "ignored")}), SQLITE_OK);
  EXPECT_EQ(value("select name from _tags where id = 3"), "shore");

  fail_when("UPDATE", "_tags", "NEW.id = 5");
  const Lines before = snapshot();
  // Tag 3 comes before the refused tag 5, so its new name has to be undone too.
  EXPECT_EQ(db_.update_tags("edit", {tag("3", "a"), tag("5", "b")}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"update_tags\tforced failure"}));
}

TEST_F(GalleryDbTagsTest, UpdateTagsDuplicate) {
  add_tags();
  // Taken before the call, as the new tag gets the current time for lastmodified: the stored value
  // can be equal or later, but not earlier.
  const int64_t start = time(nullptr);
  // Its own name: nothing. A new name: a new tag on every image of tag 5.
  // Another tag's name (any case): tag 4's images join tag 8.
  ASSERT_EQ(db_.update_tags("duplicate", {tag("5", "Sun"), tag("5", "summer"), tag("4", "CITY")}),
            SQLITE_OK);
  EXPECT_EQ(rows("select id, name, url_name from _tags where id > 8"), (Lines{"9|summer|summer"}));
  EXPECT_GE(std::stoll(value("select lastmodified from _tags where id = 9")), start);
  EXPECT_EQ(rows("select image_id from _image_tag where tag_id = 9 order by image_id"),
            (Lines{"2", "3"}));
  // Tag 8 had images 3 and 9, and tag 4 brings 1 and 2.
  EXPECT_EQ(rows("select image_id from _image_tag where tag_id = 8 order by image_id"),
            (Lines{"1", "2", "3", "9"}));
  // The links are copied, not moved: tag 5 keeps its two images.
  EXPECT_EQ(value("select count(*) from _image_tag where tag_id = 5"), "2");

  // A failing copy undoes the whole call, the new tag included.
  fail_when("INSERT", "_image_tag", "NEW.tag_id = 10");
  const Lines before = snapshot();
  // Tag 9 is the highest by now, so the new tag gets 10, and the first link copied to it is
  // refused.
  EXPECT_EQ(db_.update_tags("duplicate", {tag("3", "new")}), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  // Failures in this mode are logged as "duplicate", those of an edit as "update_tags".
  EXPECT_EQ(log_messages(), (Lines{"duplicate\tforced failure"}));
}

TEST_F(GalleryDbTagsTest, DeleteTagsRemovesTheirLinks) {
  add_tags();
  // Spaces around an id are accepted and a piece that is no number is skipped, so tags 4 and 5 go.
  ASSERT_EQ(db_.delete_tags("4, x,5"), SQLITE_OK);
  EXPECT_EQ(rows("select id from _tags order by id"), (Lines{"3", "8"}));
  EXPECT_EQ(rows("select tag_id from _image_tag order by tag_id"), (Lines{"3", "8", "8"}));
  const Lines before = snapshot();
  ASSERT_EQ(db_.delete_tags("x"), SQLITE_OK);
  // The piece is dropped whole and not cut to its leading 3, so tag 3 stays.
  ASSERT_EQ(db_.delete_tags("3) or (1=1"), SQLITE_OK);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(GalleryDbTagsTest, MergeTags) {
  struct Case {
    const char* target;
    const char* ids;
    Lines tags;
    Lines target_images;
  };
  // In the first case the target is also in the list and must survive its own merge. Images {1},
  // {1, 2} and {2, 3} become 1, 2, 3, each linked once.
  const Case cases[] = {
      {"3", "3,4,5", {"3", "8"}, {"1", "2", "3"}},
      {"8", "5", {"3", "4", "8"}, {"2", "3", "9"}},  // image 3 was in both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    // Each case needs the starting rows again, because the merge before it removed tags and moved
    // links.
    exec("delete from _tags; delete from _image_tag");
    add_tags();
    ASSERT_EQ(db_.merge_tags(c.target, c.ids), SQLITE_OK);
    EXPECT_EQ(rows("select id from _tags order by id"), c.tags);
    EXPECT_EQ(rows(std::string("select image_id from _image_tag where tag_id = ") + c.target +
                   " order by image_id"),
              c.target_images);
    // No link may be left pointing at a tag that was merged away.
    EXPECT_EQ(value("select count(*) from _image_tag where tag_id not in (select id from _tags)"),
              "0");
  }

  fail_when("DELETE", "_tags", "1");  // the last statement of the batch
  const Lines before = snapshot();
  // The second case left tag 4 in place, so there is a row whose removal can be refused. The links
  // moved before that must return to tag 4.
  EXPECT_EQ(db_.merge_tags("3", "4"), SQLITE_CONSTRAINT);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"merge_tags\tforced failure"}));
}

TEST_F(GalleryDbTagsTest, GetTagsByNameWithCounts) {
  add_tags();
  // A tag without links must still be listed, with a count of 0. Its url_name and lastmodified,
  // not given here, read as empty text and 0.
  exec("insert into _tags (id, name) values (12, 'alone')");
  std::vector<TagRecord> tags;
  ASSERT_EQ(db_.get_tags("", &tags), SQLITE_OK);
  Lines got;
  for (const TagRecord& t : tags) {
    got.push_back(t.id + "|" + t.name + "|" + t.url_name + "|" + std::to_string(t.lastmodified) +
                  "|" + std::to_string(t.nb));
  }
  // By name as the engine compares texts: upper case first.
  EXPECT_EQ(got, (Lines{"4|Sea|sea|40|2", "12|alone||0|0", "3|beach|beach|30|1", "8|city|city|80|2",
                        "5|sun|sun|50|2"}));
  tags.clear();
  // Chosen tags keep the counts of the whole list, none for a tag alone.
  ASSERT_EQ(db_.get_tags("5,x,3,12", &tags), SQLITE_OK);
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].name + "|" + std::to_string(tags[0].nb), "alone|0");
  EXPECT_EQ(tags[1].name + "|" + std::to_string(tags[1].nb), "beach|1");
  EXPECT_EQ(tags[2].name + "|" + std::to_string(tags[2].nb), "sun|2");
  tags.clear();
  // A list without a usable id selects nothing, whereas the empty text above selects every tag.
  ASSERT_EQ(db_.get_tags("x", &tags), SQLITE_OK);
  EXPECT_TRUE(tags.empty());
}

TEST_F(GalleryDbTagsTest, CaddieBelongsToItsUser) {
  // Empty pieces between and after the commas are skipped.
  ASSERT_EQ(db_.add_caddie("anna", "1,,2,"), SQLITE_OK);
  ASSERT_EQ(db_.add_caddie("anna", "2,3"), SQLITE_OK);  // 2 is already there
  ASSERT_EQ(db_.add_caddie("ben", "2"), SQLITE_OK);
  EXPECT_EQ(rows("select user_id, element_id from _caddie order by user_id, element_id"),
            (Lines{"anna|1", "anna|2", "anna|3", "ben|2"}));

  std::vector<StringPair> pairs;
  // An empty element id asks for all of the user's elements. A given one narrows the answer to
  // that element.
  ASSERT_EQ(db_.get_caddies("ben", "", &pairs), SQLITE_OK);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "ben");
  EXPECT_EQ(pairs[0].second, "2");
  pairs.clear();
  ASSERT_EQ(db_.get_caddies("anna", "3", &pairs), SQLITE_OK);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].second, "3");
  pairs.clear();
  // Element 3 is in anna's caddie only, so ben gets an empty list and no error.
  ASSERT_EQ(db_.get_caddies("ben", "3", &pairs), SQLITE_OK);
  EXPECT_TRUE(pairs.empty());

  ASSERT_EQ(db_.clear_caddie("anna"), SQLITE_OK);
  EXPECT_EQ(rows("select user_id, element_id from _caddie"), (Lines{"ben|2"}));
}

TEST_F(GalleryDbTagsTest, AddCaddieFailureChangesNothing) {
  fail_when("INSERT", "_caddie", "NEW.element_id = 2");
  // Element 1 is ahead of the refused one, so a count of 0 shows that its row was taken back.
  EXPECT_EQ(db_.add_caddie("anna", "1,2,3"), SQLITE_CONSTRAINT);
  EXPECT_EQ(value("select count(*) from _caddie"), "0");
  EXPECT_EQ(log_messages(), (Lines{"add_caddie\tforced failure"}));
}

TEST_F(GalleryDbTagsTest, FavoritesBelongToTheirUser) {
  const std::string hostile = "x'); DROP TABLE _favorites;--";
  ASSERT_EQ(db_.add_favorites("add", "anna", "1,2"), SQLITE_OK);
  ASSERT_EQ(db_.add_favorites("add", "anna", "2"), SQLITE_OK);  // already a favorite
  ASSERT_EQ(db_.add_favorites("add", hostile, "1"), SQLITE_OK);

  // Removes the named image only: anna keeps 2, and the other user's link to image 1 isn't
  // touched.
  ASSERT_EQ(db_.add_favorites("del", "anna", "1"), SQLITE_OK);
  std::vector<StringPair> pairs;
  ASSERT_EQ(db_.get_favorites(hostile, &pairs), SQLITE_OK);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, hostile);
  EXPECT_EQ(pairs[0].second, "1");
  pairs.clear();
  ASSERT_EQ(db_.get_favorites("anna", &pairs), SQLITE_OK);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].second, "2");

  exec("insert into _favorites values ('anna', 3)");
  // The condition uses OLD because a deleted row has no NEW values.
  fail_when("DELETE", "_favorites", "OLD.image_id = 2");
  const Lines before = snapshot();
  // The mode "remove" deletes as "del" does, or the refusal set for DELETE could not be met. Image
  // 3 must be a favorite again afterwards.
  EXPECT_EQ(db_.add_favorites("remove", "anna", "3,2"), SQLITE_CONSTRAINT);  // 3 goes first
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(log_messages(), (Lines{"add_favorites\tforced failure"}));
}

}  // namespace
}  // namespace gallery
