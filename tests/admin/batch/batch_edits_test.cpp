// The photo properties form (page=photo) on the chosen gallery of
// batch_fixture.h; the unit view's edits are shown through the exports in
// batch_ws_methods_test.cpp.
#include "admin/batch/batch_edits.h"

#include <gtest/gtest.h>

#include <vector>

#include "admin/batch/batch_fixture.h"
#include "admin/batch/batch_ws_methods.h"
#include "core/services.h"
#include "storage/gallery_db.h"

namespace gallery_test {
namespace {

class PhotoFormTest : public BatchFixture {
 protected:
  std::string save(const std::string& id, const std::string& body) {
    gallery::PageRequest r;
    r.path = "/admin.html";
    r.query = "page=photo&photo=" + id;
    r.body = body;
    gallery::PageReply reply;
    gallery::save_photo_form(r, &reply);
    EXPECT_EQ(reply.content_type, "text/html");
    return reply.body;
  }
  // Fills the tag and album caches the form may empty.
  void fill_caches() {
    state().cached_tags();
    state().result_tags_html = "cached";
  }
};

TEST_F(PhotoFormTest, StoresTheFormAsTyped) {
  fill_caches();
  EXPECT_EQ(save("1",
                 "name=Red+car&author=Ann&description=A+%3Cnote%3E+%26+%22more%22"
                 "&associate=1&associate=4&tags=~~1~~&tags=~~2~~&tags=Neu+%C3%BC"),
            "ok");
  EXPECT_EQ(value("select comment from _images where id = 1"), "A <note> & \"more\"");
  EXPECT_EQ(value("select group_concat(category_id) from (select category_id from _image_category "
                  "where image_id = 1 order by category_id)"),
            "1,4");
  EXPECT_EQ(value("select count(*) from _tags where name = 'Neu ü'"), "1");
  EXPECT_EQ(value("select count(*) from _image_tag where image_id = 1"), "3");
  EXPECT_EQ(state().result_tags_html, "");  // tags changed

  // Only the author: "ok", no cache touched. The box posts the albums the
  // photo represents as they stand.
  fill_caches();
  std::string represented;
  for (const std::string& album : {std::string("1"), std::string("4")})
    if (value("select representative_picture_id from _categories where id = " + album) == "1")
      represented += "&categories=" + album;
  save("1",
       "name=Red+car&author=Bob&description=A+%3Cnote%3E+%26+%22more%22&associate=1"
       "&associate=4&tags=~~1~~&tags=~~2~~&tags=Neu+%C3%BC" +
           represented);
  EXPECT_EQ(value("select author from _images where id = 1"), "Bob");
  // The tag cache followed the change in place: what a fresh read gives.
  std::vector<gallery::TagRecord> fresh;
  gallery::gallery_db().get_tags("", &fresh);
  const std::vector<gallery::TagRecord> kept = state().cached_tags();
  ASSERT_EQ(kept.size(), fresh.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].id, fresh[i].id);
    EXPECT_EQ(kept[i].nb, fresh[i].nb) << kept[i].name;
  }
  // The same new name again is the same tag.
  EXPECT_EQ(value("select count(*) from _tags where name = 'Neu ü'"), "1");

  // The tag field emptied: every tag link goes.
  EXPECT_EQ(save("1", "name=Red+car&author=Bob&associate=1"), "ok");
  EXPECT_EQ(value("select count(*) from _image_tag where image_id = 1"), "0");
  EXPECT_EQ(state().result_tags_html, "");
}

// New tags and their links are one change on each road that makes tags
// from typed names: when the links cannot be written, no new tag stays
// behind, named by no photo.
TEST_F(PhotoFormTest, NewTagsGoWithTheirLinksOrNotAtAll) {
  fail_when("INSERT", "_image_tag", "1");
  save("1", "name=Red+car&author=Ann&associate=1&tags=Form+tag");
  gallery::PageReply reply;
  gallery::PageRequest batch;
  batch.body = "photos=1%2C2&add_tags=Batch+tag";
  gallery::answer_batch_ws_post("batch.add_tags", batch, &reply);
  gallery::PageRequest unit;
  unit.query = "page=batch_manager&mode=unit";
  unit.body = "element_ids=1&name-1=Red+car&tags-1=Unit+tag";
  gallery::save_unit_fields(unit);
  EXPECT_EQ(value("select count(*) from _tags where name like '% tag'"), "0");
  EXPECT_EQ(value("select name from _images where id = 1"), "Red car");
}

// A photo that does not exist, or an album that does not, gets no rows.
TEST_F(PhotoFormTest, RefusesUnknownPhotosAndAlbums) {
  const std::string links =
      "select (select count(*) from _image_category) || '/' ||"
      " (select count(*) from _image_tag) || '/' || (select count(*) from _tags)";
  const std::string before = value(links);
  const std::string name = value("select name from _images where id = 1");
  const struct {
    const char* id;
    const char* body;
  } cases[] = {
      {"999", "name=Ghost&associate=1&tags=~~1~~&tags=Fresh"},
      {"", "name=Ghost&associate=1"},
      {"1", "name=Renamed&associate=1&associate=999&tags=Fresh"},
      {"1", "name=Renamed&associate=1&associate=x"},
      {"1", "name=Renamed&associate=1&categories=999"},
  };
  for (const auto& c : cases) {
    const std::string reply = save(c.id, c.body);
    EXPECT_NE(reply, "ok") << c.id << " " << c.body;
    EXPECT_NE(reply.find("<li>"), std::string::npos) << reply;
  }
  EXPECT_EQ(value(links), before);
  EXPECT_EQ(value("select name from _images where id = 1"), name);
}

}  // namespace
}  // namespace gallery_test
