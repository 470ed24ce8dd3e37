#include "pages/page_title.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"
#include "support/image_fixture.h"
#include "support/temp_folder.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;
using gallery::IndexQuery;

// The crumb of the shared snippet, as the page receives it.
std::string crumb(const std::string& url, const std::string& name) {
  return "<a href=\"" + url + "\"><span class=\"show-for-print\">" + name + "</span></a>";
}
std::string badge(const std::string& n) {
  return "<span class=\"badge nb_items\">" + n + "</span>";
}
std::string h2(const std::string& title) { return "<h2 id=\"titleh2\" >" + title + "</h2>"; }

const std::string kHome = crumb("index.html", "{'Home'|@translate}");

// A gallery database behind the process's services, the album and tag
// caches emptied around each test, and a language without translations in
// a run tree of the test's own.
class PageTitleTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    gallery::gallery_db().set_handle(handle_);
    gallery::image_db().set_handle(handle_);
    gallery::gallery_state().clear_gallery_caches();
    ASSERT_FALSE(temp_folder_.path().empty());
    root_ = temp_folder_.path();
    gallery::platform::set_folders_for_tests(root_, root_ + "/user");
    gallery::language_store().set_language("none");
    gallery::language_store().load_snippet_file(1250);
  }
  void TearDown() override {
    gallery::gallery_state().clear_gallery_caches();
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    gallery::platform::set_folders_for_tests("", "");
    ImageDbFixture::TearDown();
  }
  // The view of a query string, read by the listing parser.
  static IndexQuery view(const std::string& query, const std::string& body = "") {
    gallery::PageRequest request;
    request.query = query;
    request.body = body;
    IndexQuery q;
    gallery::parse_index_query(request, &q);
    return q;
  }
  static std::string title(const std::string& page, const IndexQuery& q, const std::string& image,
                           int count) {
    std::string out = "stale";
    gallery::build_page_title(&out, page, q, image, count);
    return out;
  }
  gallery_test::TempFolder temp_folder_{"title-"};
  std::string root_;
};

TEST_F(PageTitleTest, ViewsWithoutAnAlbum) {
  add_tag(2, "Sea");
  add_tag(4, "Sun");
  struct Case {
    const char* query;
    int count;
    std::string index_title;
  } cases[] = {
      {"", 0, kHome},
      {"", 3, kHome + badge("3")},
      {"favorites=1", 5,
       kHome + " / " + crumb("index.html?favorites=1", "{'Favorites'|@translate}") + badge("5")},
      {"favorites=1", 0,
       kHome + " / " + crumb("index.html?favorites=1", "{'Favorites'|@translate}")},
      {"most_visited=1&favorites=1", 2,
       kHome + " / " + crumb("index.html?favorites=1", "{'Favorites'|@translate}") + badge("2")},
      {"most_visited=1", 10000,
       kHome + " / " + crumb("index.html?most_visited=1", "{'Most visited'|@translate}") +
           badge("10000")},
      {"recent_pics=1", 10000,
       kHome + " / " + crumb("index.html?recent_pics=1", "{'Recent photos'|@translate}") +
           badge("top 10000")},
      {"recent_pics=1", 9999,
       kHome + " / " + crumb("index.html?recent_pics=1", "{'Recent photos'|@translate}") +
           badge("9999")},
      {"no_tag=1", 12000,
       kHome + " / " + crumb("index.html?no_tag=1", "{'With no tag'|@translate}") +
           badge("top 12000")},
      {"longitude=-0.25&latitude=51.5", 4,
       kHome + " / " + crumb("index.html?gps=1", "{'GPS'|@translate}") + " / " +
           crumb("index.html?longitude=-0.25&amp;latitude=51.5", "-0.25,51.5") + badge("4")},
      {"list=7,8", 2,
       kHome + " / " + crumb("index.html?list=1", "{'Random photos'|@translate}") + badge("2")},
      {"recent_cats=1", 1,
       kHome + " / " + crumb("index.html?recent_cats=1", "{'Recent albums'|@translate}") +
           badge("1")},
      {"gps=1", 0, kHome + " / " + crumb("index.html?gps=1", "{'GPS'|@translate}")},
      {"tags=all", 7,
       kHome + " / " +
           crumb("index.html?tags=all&amp;display_mode=letters", "{'Tags'|@translate}")},
      {"tags=4", 7,
       kHome + " / " +
           crumb("index.html?tags=all&amp;display_mode=letters", "{'Tags'|@translate}") +
           crumb("index.html?tags=4", "Sun") + badge("7")},
      {"tags=2,4", 7,
       kHome + " / " +
           crumb("index.html?tags=all&amp;display_mode=letters", "{'Tags'|@translate}") +
           badge("7")},
      {"q=sea+%26+sun", 10000,
       kHome + " / " + crumb("index.html?q=sea%20%26%20sun", "{'Search results'|@translate}") +
           badge("top 10000")},
      {"search=q", 3,
       kHome + " / " + crumb("index.html?search=q", "{'Search results'|@translate}") + badge("3")},
      {"search=1", 3, kHome + " / " + crumb("index.html?search=1", "{'Search'|@translate}")},
      {"posted_list=1", 10000, crumb("index.html?home=1", "{'Home'|@translate}") + badge("10000")},
      {"posted_list=1&home=1", 10000,
       crumb("index.html?home=1", "{'Home'|@translate}") + badge("top 10000")},
      {"created_list=1&home=1&cal=calendar&posted=2020-3", 10000,
       crumb("index.html?home=1", "{'Home'|@translate}") + badge("10000")},
      {"created_list=1&home=1&cal=calendar&posted=2020-3-7", 10000,
       crumb("index.html?home=1", "{'Home'|@translate}") + badge("top 10000")},
      {"posted_list=1&home=1&cal=weekly", 10000,
       crumb("index.html?home=1", "{'Home'|@translate}") + badge("10000")},
      {"posted_list=1&home=1&cal=weekly&week=3", 10000,
       crumb("index.html?home=1", "{'Home'|@translate}") + badge("top 10000")},
      {"profile=1", 4, kHome + " / {'Profile'|@translate}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title("index.html", view(c.query), "", c.count), h2(c.index_title)) << c.query;
  }
  // With a posted profile form the title is the start listing's.
  EXPECT_EQ(title("index.html", view("profile=1", "name=x"), "", 4), h2(kHome + badge("4")));
}

// On the picture page the links of the view carry its parameters, the
// random set names its images, and no badge is written.
TEST_F(PageTitleTest, PicturePageCarriesTheView) {
  const std::string ext =
      "&amp;cal=weekly&amp;week=12&amp;start=40&amp;posted=2020-3&amp;posted_list=1";
  struct Case {
    const char* query;
    std::string picture_title;
  } cases[] = {
      {"favorites=1&posted_list=1&cal=weekly&week=12&start=40&posted=2020-3",
       kHome + " / " + crumb("index.html?favorites=1" + ext, "{'Favorites'|@translate}")},
      {"list=7,8&posted_list=1&cal=weekly&week=12&start=40&posted=2020-3",
       kHome + " / " + crumb("index.html?list=7,8" + ext, "{'Random photos'|@translate}")},
      {"gps=1&week=12", kHome + " / " + crumb("index.html?gps=1", "{'GPS'|@translate}")},
      {"recent_pics=1&cal=calendar&created_list=1",
       kHome + " / " +
           crumb("index.html?recent_pics=1&amp;cal=calendar&amp;created_list=1",
                 "{'Recent photos'|@translate}")},
      {"tags=all&cal=calendar",
       kHome + " / " +
           crumb("index.html?tags=all&amp;display_mode=letters", "{'Tags'|@translate}")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title("picture.html", view(c.query), "17", 10000), h2(c.picture_title)) << c.query;
  }
}

// Album 5 lies three levels down (1 > 3 > 5). Album 15 below album 1 has
// the path "1,15", in which "5" stands as text but not as an element: it
// must not be taken for album 5's path.
TEST_F(PageTitleTest, BreadcrumbOfANestedAlbum) {
  add_album(1, "Travels");
  add_album(3, "Italy", 1);
  add_album(5, "Rome & <Ostia>", 3);
  add_album(15, "Other", 1);
  for (int id : {10, 11}) {
    add_image(id);
    link_album(id, 5);
  }
  add_image(12);
  link_album(12, 3);

  const std::string path = " / </span> " + crumb("index.html?category=1", "Travels") +
                           " / </span> " + crumb("index.html?category=3", "Italy") + " / </span> ";
  const std::string rome = "Rome &amp; &lt;Ostia&gt;";
  EXPECT_EQ(title("index.html", view("category=5"), "", 99),
            h2(kHome + path + crumb("index.html?category=5", rome) + badge("2")));
  // The date lists count the listing, not the album.
  EXPECT_EQ(title("index.html", view("category=5&posted_list=1"), "", 99),
            h2(kHome + path + crumb("index.html?category=5", rome) + badge("99")));
  // Only the album's own crumb carries the view on the picture page.
  EXPECT_EQ(title("picture.html", view("category=5&cal=calendar&start=20"), "10", 2),
            h2(kHome + path + crumb("index.html?category=5&amp;cal=calendar&amp;start=20", rome)));
  // The middle of the path stops at the album.
  EXPECT_EQ(title("index.html", view("category=3"), "", 0),
            h2(kHome + " / </span> " + crumb("index.html?category=1", "Travels") + " / </span> " +
               crumb("index.html?category=3", "Italy") + badge("1")));
  // An album that is not there: Home and a badge of 0.
  EXPECT_EQ(title("index.html", view("category=99"), "", 4), h2(kHome + badge("0")));
}

// Values no parser checks and stored names reach the title as inert text:
// nothing in them can close an attribute, open a tag or form a placeholder
// or a translation mark that the page would resolve.
TEST_F(PageTitleTest, HostileValuesComeOutInert) {
  add_tag(2, "{'Home'|@translate}<b>\"");
  add_album(1, "{$x}\"'><i>");
  const std::string hostile = "%22%27%3E%3Cb%3E%7B%24x%7D%7B%27Home%27%7C%40translate%7D";
  const std::string queries[] = {
      "q=" + hostile,
      "search=\"'><b>{$x}{'Home'|@translate}",
      "favorites=1&cal=\"'><b>{$x}&week={'Home'|@translate}&start=1&posted=<b>",
      "tags=2",
      "category=1&cal=\"><b>{$x}",
  };
  for (const std::string& query : queries) {
    for (const char* page : {"index.html", "picture.html"}) {
      std::string out = title(page, view(query), "", 1);
      gallery::translate_marks(&out);
      EXPECT_EQ(out.find("<b>"), std::string::npos) << query << " " << out;
      EXPECT_EQ(out.find("<i>"), std::string::npos) << query << " " << out;
      EXPECT_EQ(out.find('{'), std::string::npos) << query << " " << out;
      EXPECT_EQ(out.find('\''), std::string::npos) << query << " " << out;
      // Every quote is one of the title's own attribute quotes.
      size_t quotes = 0;
      for (char c : out) quotes += c == '"';
      size_t attributes = 0;
      for (size_t at = out.find("=\""); at != std::string::npos; at = out.find("=\"", at + 1))
        ++attributes;
      EXPECT_EQ(quotes, 2 * attributes) << query << " " << out;
    }
  }
}

}  // namespace
}  // namespace gallery_test
