// The picture page's viewer list, its windows over long listings, the
// detail and source replies, and the page built around them, over a gallery
// database of chosen rows.
#include "site/picture/picture_viewer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "site/picture/picture_render.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::gallery_state;

// Each test dates its images a little before this moment, so creation dates fall as ids rise. The
// posting date is the same for all of them.
constexpr int64_t kCreated = 1700000000;  // 2023-11-14

// The page state read by the viewer is shared by the whole process, reached through
// gallery_state(), so a test sets the result query and viewer page there and TearDown puts them
// back. Each test starts with album 1 and no images.
class PictureViewerTest : public SitePageDbFixture {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is checked here
  // before anything touches the database.
  void SetUp() override {
    SitePageDbFixture::SetUp();
    if (HasFatalFailure()) return;
    gallery::language_store().load_snippet_file(gallery::kPictureSnippets);
    // The ampersand is there for the detail test, which expects it as &amp; in the album link.
    add_album(1, "Album & Co");
    saved_viewer_page_ = gallery_state().viewer_page;
  }
  // The shared state is reset before the base class tears down the database, so the next test
  // doesn't start from this one's list or page. The query goes back to a default one, not to a
  // saved value.
  void TearDown() override {
    gallery_state().viewer_page = saved_viewer_page_;
    gallery_state().result_query = gallery::IndexQuery();
    SitePageDbFixture::TearDown();
  }

  // Images 1..count in album 1, which becomes the current result list.
  void fill(int count) {
    // One transaction spans all the rows, up to 600 images with their album links, so they are not
    // committed one by one.
    exec("BEGIN");
    for (int id = 1; id <= count; ++id) {
      TestImage image;
      image.id = id;
      image.name = "photo " + std::to_string(id);
      image.path = "/_upload/f/img" + std::to_string(id) + ".jpg";
      image.date_available = kCreated;
      // One second less per id gives every image its own creation date, so a sort by that date has
      // no ties.
      image.date_creation = kCreated - id;
      image.width = 400;
      image.height = 300;
      add_image(image);
      link_album(id, 1);
    }
    exec("COMMIT");
    show_album();
  }

  // The page window test sets this same query again over other rows. Replacing the query alone
  // would not mark that change, so the search cache is cleared as well.
  void show_album() {
    gallery::IndexQuery query;
    query.category = "1";
    query.page = "0";
    gallery_state().result_query = query;
    gallery_state().clear_search_cache();
  }

  // The data-id values of a viewer list, in order.
  static std::vector<std::string> item_ids(const std::string& list) {
    // Group 1 captures the digits alone. The expression is static, so it is built once. Some
    // callers pass a whole page instead of a list, and there a data-id anywhere in the page
    // counts.
    static const std::regex id(R"re(data-id="(\d+)")re");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator();
         ++it)
      ids.push_back((*it)[1].str());
    return ids;
  }

  // The range is half open: from 200 to 450 gives 250 ids. The upper bound is cut to the size, but
  // the lower one is not and must not exceed it; a lower bound equal to the size gives an empty
  // list.
  static std::vector<std::string> slice(const std::vector<std::string>& ids, size_t from,
                                        size_t to) {
    return std::vector<std::string>(ids.begin() + static_cast<long>(from),
                                    ids.begin() + static_cast<long>(std::min(to, ids.size())));
  }

  static gallery::PageRequest request(const std::string& query) {
    gallery::PageRequest r;
    r.path = "/picture.html";
    r.query = query;
    return r;
  }

  // The checks are EXPECTs because ASSERT needs a function returning void. A wrong type or body is
  // therefore reported here while the caller goes on with the document. Parse copies the strings,
  // so the document does not depend on the reply's body.
  static rapidjson::Document parse(const gallery::PageReply& reply) {
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_TRUE(doc.IsObject()) << reply.body;
    return doc;
  }

  // Keeps its 0 if SetUp returns early, so TearDown has a defined value to write back.
  int saved_viewer_page_ = 0;
};

// Windows over the list: the whole list, a stretch that ends past the list,
// and one inside it.
TEST_F(PictureViewerTest, WindowsOverTheCurrentList) {
  fill(450);
  // The expected ids come from the gallery's own order, so the test checks the windows without
  // assuming how the list is sorted.
  const std::vector<std::string> ids = gallery_state().current_image_ids();
  ASSERT_EQ(ids.size(), 450u);
  struct Case {
    int start, end;
    size_t from, to;
  };
  // The end is exclusive, and an end of 0 asks for the whole list. 200 to 500 stops at the 450th
  // image and gives 250 items, 449 to 450 gives the last one alone, and a start of 450 gives none.
  const Case cases[] = {{0, 0, 0, 450},       {200, 500, 200, 450}, {0, 300, 0, 300},
                        {100, 400, 100, 400}, {449, 450, 449, 450}, {450, 800, 450, 450}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end));
    // The old text must be replaced, not appended to; the check for a leading <ul> would fail if
    // it stayed.
    std::string list = "stale";
    EXPECT_EQ(gallery::render_viewer_items(c.start, c.end, &list), 0);
    EXPECT_EQ(list.rfind("<ul>", 0), 0u);
    // The closing text is six characters with its space. It is expected for an empty window too,
    // so the list element is written even without items.
    EXPECT_EQ(list.substr(list.size() - 6), " </ul>");
    EXPECT_EQ(item_ids(list), slice(ids, c.from, c.to));
  }
}

// The page's viewer holds at most 300 items, around the index page's block.
TEST_F(PictureViewerTest, PageWindowFollowsTheIndexPagesBlock) {
  struct Case {
    int count;
    int viewer_page;
    size_t from, to;
    const char* nb_page;
  };
  // A block is 100 images and the window runs from one block before the current one to one after
  // it: page 3 of 600 starts at 300, so the window is 200 to 500. Page 0 has nothing before it and
  // still gets 300 items, and page 5 would reach 700 but is cut at 600. With 300 images or fewer
  // the page number is ignored and reported as 0.
  const Case cases[] = {
      {300, 2, 0, 300, "0"}, {301, 0, 0, 300, "0"},   {600, 3, 200, 500, "3"},
      {600, 0, 0, 300, "0"}, {600, 5, 400, 600, "5"},
  };
  int filled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.viewer_page));
    // Cases with the same count stand together, so the three with 600 images share one filling.
    // The album links are deleted before the images they refer to.
    if (filled != c.count) {
      exec("delete from _image_category");
      exec("delete from _images");
      fill(c.count);
      filled = c.count;
    }
    const std::vector<std::string> ids = gallery_state().current_image_ids();
    ASSERT_EQ(ids.size(), static_cast<size_t>(c.count));
    gallery_state().viewer_page = c.viewer_page;
    std::string page;
    // The requested image is the first of the expected window, so the same number serves as the
    // expected data-init.
    gallery::render_picture_page(request("category=1&id=" + ids[c.from]), &page);
    EXPECT_EQ(item_ids(page), slice(ids, c.from, c.to));
    EXPECT_NE(page.find(std::string("data-nb-page=\"") + c.nb_page + "\""), std::string::npos);
    EXPECT_NE(page.find("data-total=\"" + std::to_string(c.count) + "\""), std::string::npos);
    EXPECT_NE(page.find("data-init=\"" + std::to_string(c.from) + "\""), std::string::npos);
    // The title's links lead back to the index page's block.
    const bool block = c.count > 300 && c.viewer_page > 0;
    // The link must be absent as well as present: with 300 images at page 2 no start=200 may
    // appear, while 600 at page 3 needs start=300.
    EXPECT_EQ(page.find("start=" + std::to_string(c.viewer_page * 100)) != std::string::npos,
              block);
  }
}

// Sizes, durations and rotations of the items.
TEST_F(PictureViewerTest, ItemsCarrySizeDurationAndRotation) {
  struct Case {
    const char* ext;
    int width, height, rotation, duration;
    const char* expected;  // the attributes after data-id
  };
  // Sound sizes are fitted into 576 by 432 with their proportions kept and are never enlarged.
  // 800x600 shrinks by 0.72 to 576x432, 600x800 by 0.54 to 324x432, and 144x144 stays. Durations
  // show hours only when there are some: 3725 seconds is 3600 + 120 + 5, so 01:02:05. Rotation 7
  // has no angle of its own here and gives 0.
  const Case cases[] = {
      {"mp3", 144, 144, 0, 65, "data-width=\"144\" data-height=\"144\" data-duration=\"01:05\""},
      {"mp3", 800, 600, 0, 5, "data-width=\"576\" data-height=\"432\" data-duration=\"00:05\""},
      {"mp3", 600, 800, 0, 5, "data-width=\"324\" data-height=\"432\" data-duration=\"00:05\""},
      {"mp4", 1920, 1080, 6, 3725,
       "data-width=\"1920\" data-height=\"1080\" data-duration=\"01:02:05\""},
      {"jpg", 400, 300, 8, 0, "rotate=\"-90\""},
      {"jpg", 400, 300, 1, 0, "rotate=\"0\""},
      {"jpg", 400, 300, 6, 0, "rotate=\"90\""},
      {"jpg", 400, 300, 3, 0, "rotate=\"180\""},
      {"png", 400, 300, 7, 0, "rotate=\"0\""},
  };
  exec("BEGIN");
  int id = 0;
  for (const Case& c : cases) {
    TestImage image;
    // Ids follow the table's order from 1, which is why the mp4 row is item4 in the checks below.
    // Moving that row means changing those paths.
    image.id = ++id;
    image.ext = c.ext;
    image.path = "/_upload/f/item" + std::to_string(id) + "." + c.ext;
    image.width = c.width;
    image.height = c.height;
    image.date_available = kCreated;
    image.date_creation = kCreated - id;
    add_image(image);
    link_album(id, 1);
    exec("update _images set rotation = " + std::to_string(c.rotation) +
         ", duration = " + std::to_string(c.duration) + " where id = " + std::to_string(id));
  }
  exec("COMMIT");
  show_album();
  std::string list;
  gallery::render_viewer_items(0, 0, &list);
  id = 0;
  for (const Case& c : cases) {
    ++id;
    SCOPED_TRACE(std::to_string(id) + " " + c.ext);
    // The closing quote keeps box_1 from matching box_10 if the table grows.
    const size_t at = list.find("id=\"box_" + std::to_string(id) + "\"");
    ASSERT_NE(at, std::string::npos);
    // Cut at the item's own </li>, so a neighbour's attributes cannot satisfy a check.
    const std::string item = list.substr(at, list.find("</li>", at) - at);
    EXPECT_NE(item.find(c.expected), std::string::npos) << item;
    const std::string ext = c.ext;
    if (ext == "mp3") {
      // A sound item shows the sound icon in both sizes.
      EXPECT_NE(item.find("data-original-url=\"./template/themes/default/images/mp3.png\""),
                std::string::npos);
    } else if (ext == "mp4") {
      // A video shows its thumbnail, never its own file.
      EXPECT_NE(item.find("data-original-url=\"public/_data/f/item4.jpg\""), std::string::npos);
      EXPECT_NE(item.find("data-src=\"public/_data/f/item4.jpg_2.jpg\""), std::string::npos);
    } else {
      EXPECT_NE(item.find("data-original-url=\"public/_upload/f/item" + std::to_string(id)),
                std::string::npos);
      // Still images report zero sizes although their rows hold 400 by 300.
      EXPECT_NE(item.find("data-width=\"0\" data-height=\"0\" data-duration=\"\""),
                std::string::npos);
    }
  }
}

// The detail reply: a name with markup stays text; albums and tags are
// links; an image in neither has its name and date only.
TEST_F(PictureViewerTest, DetailTextEscapesNamesAndLinksAlbumsAndTags) {
  exec("BEGIN");
  TestImage image;
  image.id = 1;
  // Holds HTML markup, an ampersand, quotes and a template expression, so each kind of escaping
  // shows in one name.
  image.name = "<b>R&D</b> {'Home'|@translate}";
  image.path = "/_upload/f/a.jpg";
  image.date_available = kCreated;
  image.date_creation = kCreated;
  add_image(image);
  link_album(1, 1);
  add_tag(7, "<i>tag</i>");
  link_tag(1, 7);
  TestImage plain;
  plain.id = 2;
  plain.name = "plain";
  plain.path = "/_upload/f/b.jpg";
  plain.date_available = kCreated;
  plain.date_creation = kCreated - 10;
  add_image(plain);
  link_album(2, 1);
  exec("COMMIT");
  show_album();

  gallery::PageReply reply;
  gallery::picture_detail_json("all", "nometa", request("idx=0"), &reply);
  rapidjson::Document doc = parse(reply);
  // Reading a missing member is an assertion failure in rapidjson, so the test stops here first.
  ASSERT_TRUE(doc.HasMember("result")) << reply.body;
  const rapidjson::Value& result = doc["result"];
  // The name field carries the raw name; only the detail text, which is HTML, is escaped.
  EXPECT_EQ(std::string(result["name"].GetString()), "<b>R&D</b> {'Home'|@translate}");
  const std::string detail = result["detail"].GetString();
  // The opening brace becomes &#123;, which is enough to keep the template expression from being
  // translated. The closing brace and the bar stay as they are.
  EXPECT_EQ(detail.rfind("&lt;b&gt;R&amp;D&lt;/b&gt; &#123;&#39;Home&#39;|@translate}, ", 0), 0u)
      << detail;
  EXPECT_NE(detail.find("Albums <a href=\"./index.html?category=1\" class=\"detail_album\">"
                        "Album &amp; Co,</a> "),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("Tags <a href=\"./index.html?tags=7\" class=\"detail_tag\">"
                        "&lt;i&gt;tag&lt;/i&gt;,</a> "),
            std::string::npos)
      << detail;
  EXPECT_EQ(detail.find("<b>"), std::string::npos);
  EXPECT_EQ(detail.find("<i>"), std::string::npos);

  // Image 2, taken out of its album and listed by id: no album, no tag,
  // just name and date.
  exec("delete from _image_category where image_id = 2");
  // The rows changed behind the gallery's back, so both caches are cleared: this one for the album
  // link, the search cache for the new query.
  gallery_state().clear_category_cache();
  gallery_state().result_query = gallery::IndexQuery();
  gallery_state().result_query.list = "2";
  gallery_state().clear_search_cache();
  gallery::PageReply second;
  gallery::picture_detail_json("only", "nometa", request("idx=0"), &second);
  rapidjson::Document plain_doc = parse(second);
  ASSERT_TRUE(plain_doc.HasMember("result")) << second.body;
  const std::string plain_detail = plain_doc["result"]["detail"].GetString();
  EXPECT_EQ(plain_detail.rfind("plain,  ", 0), 0u) << plain_detail;
  EXPECT_EQ(plain_detail.find("Albums"), std::string::npos);
  EXPECT_EQ(plain_detail.find("Tags"), std::string::npos);
  EXPECT_NE(plain_detail.find("2023"), std::string::npos) << plain_detail;
  EXPECT_EQ(std::string(plain_doc["result"]["favorite"].GetString()), "");
}

// The source reply after a cover change.
TEST_F(PictureViewerTest, SourceReplyNamesWhatThePageShows) {
  exec("BEGIN");
  struct Row {
    const char* ext;
    const char* coi;  // nullptr: none
  };
  const Row rows[] = {{"jpg", nullptr},
                      {"jpg", "/_upload/f/item2.jpg"},
                      {"mp4", nullptr},
                      {"mp4", "/_upload/f/item4.mp4"}};
  int id = 0;
  for (const Row& row : rows) {
    TestImage image;
    image.id = ++id;
    image.ext = row.ext;
    image.path = "/_upload/f/item" + std::to_string(id) + "." + row.ext;
    // With a null pointer the image keeps the default cover of TestImage.
    if (row.coi) image.coi = row.coi;
    image.date_available = kCreated;
    image.date_creation = kCreated - id;
    add_image(image);
    link_album(id, 1);
  }
  exec("update _images set rotation = 6 where id = 2");
  exec("COMMIT");
  show_album();
  struct Case {
    const char* query;
    const char* id;
    const char* src;
    const char* rotate;
  };
  // A picture without a cover shows its own file, one with a cover the file under _data, even when
  // the cover names the picture's own path. A video without a cover gets the icon. An index past
  // the four rows still answers ok, with id 0 and a bare public, and a missing index means the
  // first image.
  const Case cases[] = {
      {"idx=0", "1", "public/_upload/f/item1.jpg", "0"},
      {"idx=1", "2", "public/_data/f/item2.jpg", "90"},
      {"idx=2", "3", "./template/themes/default/images/mp4.png", "0"},
      {"idx=3", "4", "public/_data/f/item4.jpg", "0"},
      {"idx=9", "0", "public", "0"},
      {"", "1", "public/_upload/f/item1.jpg", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    gallery::PageReply reply;
    gallery::picture_source_json(request(c.query), &reply);
    rapidjson::Document doc = parse(reply);
    EXPECT_EQ(std::string(doc["stat"].GetString()), "ok");
    EXPECT_EQ(std::string(doc["result"]["id"].GetString()), c.id);
    EXPECT_EQ(std::string(doc["result"]["src"].GetString()), c.src);
    EXPECT_EQ(std::string(doc["result"]["rotate"].GetString()), c.rotate);
  }
}

// The EXIF text of the details: only the maker tag, escaped; nothing without
// a maker tag or a readable file.
TEST_F(PictureViewerTest, ExifSummaryIsTheMakerAsText) {
  using Facts = std::map<std::string, std::string>;
  struct Case {
    Facts facts;
    std::string summary;
  };
  // The model is left out even when a maker is present. In the maker only the brace of {$x} is
  // replaced, as that alone breaks the placeholder.
  const Case cases[] = {
      {{}, ""},
      {{{"Model", "K-100"}}, ""},
      {{{"Model", "K-100"}, {"Make", "Kestrel <b>&{$x}"}}, "Make:Kestrel &lt;b&gt;&amp;&#123;$x}"},
  };
  for (const Case& c : cases) EXPECT_EQ(gallery::exif_summary_of(c.facts), c.summary);
  // No stored file below the root folder, no stored path: no text.
  EXPECT_EQ(gallery::exif_summary_html("/_upload/f/a.jpg"), "");
  EXPECT_EQ(gallery::exif_summary_html(""), "");
}

}  // namespace
}  // namespace gallery_test
