// The batch manager page in both modes on the chosen gallery of
// batch_fixture.h: paging, page sizes, selection, thumbnail sizes, unit
// blocks and the escaping of stored texts.
#include "admin/batch/batch_manager_page.h"

#include <gtest/gtest.h>

#include "admin/batch/batch_fixture.h"

namespace gallery_test {
namespace {

class BatchManagerPageTest : public BatchFixture {
 protected:
  // Images 100 .. 100 + n - 1, handed over as the set.
  std::string hand_over(int n) {
    std::string ids;
    for (int i = 0; i < n; ++i) {
      add_image(100 + i);
      ids += (i ? "," : "") + std::to_string(100 + i);
    }
    return ids;
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }
};

TEST_F(BatchManagerPageTest, PageSizesAndPaging) {
  const std::string ids = hand_over(40);
  std::string p = page("from=1&batch=" + ids);
  EXPECT_EQ(count(p, "name=\"selection\""), 20);
  EXPECT_TRUE(has(p, "data-nb-thumbs-page=\"20\""));
  EXPECT_TRUE(has(p, "data-nb-thumbs-set=\"40\""));
  EXPECT_TRUE(has(p, "id=\"selectSet\""));
  EXPECT_TRUE(has(p, "class=\"navigationBar\""));
  EXPECT_TRUE(has(p, "No photo selected, 40 photos in current set"));

  p = page("display=all");
  EXPECT_EQ(count(p, "name=\"selection\""), 40);
  EXPECT_FALSE(has(p, "id=\"selectSet\""));
  EXPECT_FALSE(has(p, "class=\"navigationBar\""));

  // start = n goes one page back; beyond it nothing is shown.
  p = page("start=40&display=20");
  EXPECT_TRUE(has(p, "value=\"120\""));
  EXPECT_TRUE(has(p, "value=\"139\""));
  EXPECT_FALSE(has(p, "name=\"selection\" value=\"119\""));
  EXPECT_EQ(count(page("start=45"), "name=\"selection\""), 0);
  // A negative start counts as 0, a size that is no number as the default.
  p = page("start=-5&display=-3");
  EXPECT_EQ(count(p, "name=\"selection\""), 20);
  EXPECT_TRUE(has(p, "name=\"selection\" value=\"100\""));

  p = page("mode=unit");
  EXPECT_EQ(count(p, "class=\"elementEdit\""), 5);
  p = page("mode=unit&start=40&display=10");
  EXPECT_EQ(count(p, "class=\"elementEdit\""), 10);
  EXPECT_TRUE(has(p, "start=30&amp;display=10\""));
  EXPECT_EQ(page("mode=other"), "");
}

TEST_F(BatchManagerPageTest, ExactlyOnePageShowsNoPagingTwentyOneDo) {
  std::string p = page("from=1&batch=" + hand_over(20));
  EXPECT_FALSE(has(p, "id=\"selectSet\""));
  EXPECT_FALSE(has(p, "class=\"navigationBar\""));
  add_image(120);
  p = page(
      "from=1&batch=100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,"
      "118,119,120");
  EXPECT_TRUE(has(p, "id=\"selectSet\""));
  EXPECT_TRUE(has(p, "class=\"navigationBar\""));
}

TEST_F(BatchManagerPageTest, TheSelectionOfAPostedPage) {
  page("from=1&filter=album&album=1");
  page("mode=global", "filter_prefilter_use=on&filter_prefilter=all_photos");
  std::string p = page("mode=global",
                       "filter_prefilter_use=on&filter_prefilter=all_photos&selection=1"
                       "&setSelected=on&element_ids=3%2C4%2C5");
  for (const char* id : {"3", "4", "5"})
    EXPECT_TRUE(has(p, std::string("name=\"selection\" value=\"") + id + "\" checked=\"checked\""))
        << id;
  EXPECT_FALSE(has(p, "name=\"selection\" value=\"1\" checked"));
  p = page("mode=global", "filter_prefilter_use=on&filter_prefilter=all_photos&selection=2");
  EXPECT_TRUE(has(p, "class=\"thumbSelected\" data-id=\"2\""));
  EXPECT_EQ(count(p, "checked=\"checked\">\r\n  <img"), 1);
  // A selected video is marked the same way, with one class attribute.
  p = page("mode=global", "filter_prefilter_use=on&filter_prefilter=all_photos&selection=5");
  EXPECT_TRUE(has(p, "<li class=\"thumbSelected\" data-id=\"5\">")) << p;
  // Without a body nothing is selected.
  EXPECT_EQ(count(page("mode=global"), "class=\"thumbSelected\""), 0);
}

TEST_F(BatchManagerPageTest, ThumbnailSizesAndTexts) {
  TestImage sound;
  sound.id = 6;
  sound.file = "song.mp3";
  sound.ext = "mp3";
  sound.name = "<img src=x onerror=alert(1)>.mp3";
  sound.width = 144;
  sound.height = 144;
  sound.filesize = 25;
  add_image(sound);
  TestImage small;
  small.id = 7;
  small.width = 100;
  small.height = 50;
  add_image(small);
  const std::string p = page("from=1&batch=1,5,6,7");
  EXPECT_TRUE(has(p, "width=\"144\" height=\"108\""));  // 4000 x 3000
  EXPECT_TRUE(has(p, "width=\"100\" height=\"100\""));  // the sound
  EXPECT_TRUE(has(p, "width=\"100\" height=\"50\""));   // smaller than the box
  EXPECT_TRUE(has(p, "(4000 &times; 3000, 2.5MB)"));
  EXPECT_TRUE(has(p, "href=\"./admin.html?page=box&amp;id=5\""));
  EXPECT_TRUE(has(p, "mp3.png"));
  // Stored names are text, never markup.
  EXPECT_FALSE(has(p, "<img src=x"));
  EXPECT_TRUE(has(p, "&lt;img src=x onerror=alert(1)&gt;.mp3"));
  // Tags exist in the set: the remove-tags action is offered.
  EXPECT_TRUE(has(p, "value=\"del_tags\""));
  EXPECT_FALSE(has(page("from=1&batch=3,5"), "value=\"del_tags\""));
  EXPECT_TRUE(has(page("from=1&batch=999"), "No photo in the current set."));
}

TEST_F(BatchManagerPageTest, UnitBlocksOfTheWindowWithTheWholeSetInTheForm) {
  page("from=1&batch=1,2,3,4,5");
  std::string p = page("mode=unit&start=3&display=5");
  EXPECT_EQ(count(p, "class=\"elementEdit\""), 2);
  EXPECT_TRUE(has(p, "name=\"element_ids\" value=\"1,2,3,4,5\""));
  EXPECT_TRUE(
      has(p, "action=\"./admin.html?page=batch_manager&amp;mode=unit&amp;start=3&amp;display=5\""));
  EXPECT_TRUE(has(p, "name=\"name-4\" value=\"Wide\""));
  EXPECT_TRUE(has(p, "name=\"author-4\" value=\"Cara\""));
  // The video has no cover-edit button, the photo has.
  EXPECT_TRUE(has(p, "page=coi&amp;photo=4&amp;unit=1"));
  EXPECT_FALSE(has(p, "page=coi&amp;photo=5"));
  EXPECT_TRUE(has(p, "id=\"unitSubmit\""));
  // The tags of the image as the selector's pre-selected items, names
  // escaped for the attribute they sit in.
  exec("insert into _image_tag (image_id, tag_id) values (4, 3)");
  p = page("mode=unit&start=3&display=1");
  EXPECT_TRUE(
      has(p,
          "data-value=\"[{&quot;name&quot;:&quot;sea&quot;,&quot;id&quot;:&quot;~~1~~&quot;},"
          "{&quot;name&quot;:&quot;\\u0022quote\\u0022\\u0026\\u003Cb\\u003E&quot;,"
          "&quot;id&quot;:&quot;~~3~~&quot;}]\""))
      << p;
  EXPECT_TRUE(has(page("mode=unit", ""), "id=\"galley\""));
  page("from=1&batch=999");
  p = page("mode=unit");
  EXPECT_TRUE(has(p, "<div id=\"galley\"></div>"));
  EXPECT_FALSE(has(p, "id=\"unitSubmit\""));
}

}  // namespace
}  // namespace gallery_test
