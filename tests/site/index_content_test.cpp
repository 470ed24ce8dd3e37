// The content area of the index page (thumbnails, album row, navigation bar,
// titles and the page script) through the library's exports, on the listing
// gallery of support/listing_library.h.
#include "site/index_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/listing_library.h"
#include "support/text_search.h"

namespace gallery_test {
namespace {

class IndexContentTest : public FilledListingTest {
 protected:
  // GET of an index page that must answer HTML with every mark resolved.
  std::string page(const std::string& path_and_query) const {
    std::string html = FilledListingTest::page(path_and_query);
    EXPECT_EQ(html.find("{$"), std::string::npos) << path_and_query;
    return html;
  }
  // The links of the album tiles, in page order.
  static std::vector<std::string> album_tile_links(const std::string& html) {
    std::vector<std::string> links;
    for (size_t at = html.find("class=\"item album-tile"); at != std::string::npos;
         at = html.find("class=\"item album-tile", at + 1))
      links.push_back(text_between(html, at, "<a class=\"item-link\" href=\"", "\""));
    return links;
  }
  // The count badge of the title line ("" when there is none).
  static std::string title_badge(const std::string& html) {
    const std::string open = "<span class=\"badge nb_items\">";
    const size_t at = html.find(open);
    if (at == std::string::npos) return "";
    const size_t from = at + open.size();
    return html.substr(from, html.find('<', from) - from);
  }
};

TEST_F(IndexContentTest, AlbumListingShowsTheFirstPageOfItsBlock) {
  const std::string html = page("/index.html?category=1");
  EXPECT_EQ(picture_ids(html), id_range(1, 20));
  // 250 images: a navigation bar of three blocks, four more pages to fetch.
  EXPECT_NE(html.find("class=\"navigationBar\""), std::string::npos);
  EXPECT_NE(html.find("start=200"), std::string::npos);
  EXPECT_EQ(max_page(html), 4);
  EXPECT_NE(attribute_of(html, "thumbnailscript", "data-row-height"), "");
  EXPECT_EQ(html.find("{$"), std::string::npos);

  // Rome: ten images, one block, no bar, no further page.
  const std::string rome = page("/index.html?category=3");
  EXPECT_EQ(picture_ids(rome), id_range(kRomeFirst, 10));
  EXPECT_EQ(rome.find("class=\"navigationBar\""), std::string::npos);
  EXPECT_EQ(max_page(rome), 0);
}

TEST_F(IndexContentTest, SortOrdersOfTheListing) {
  struct Case {
    const char* order;
    std::vector<int> first;
    int next;  // the first image of the next page
  };
  const std::vector<Case> cases = {
      {"", id_range(1, 20), 21},                       // default: newest created first
      {"&image_order=1", id_range(1, 20), 21},         // file name A to Z
      {"&image_order=2", id_range(250, 20, -1), 230},  // file name Z to A
      {"&image_order=6", id_range(250, 20, -1), 230},  // created, old to new
      {"&image_order=9",
       {12, 25, 38, 51, 64, 77, 90, 103, 116, 129, 142, 155, 168, 181, 194, 207, 220, 233, 246, 11},
       24},  // visits high to low, then id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    EXPECT_EQ(picture_ids(page(std::string("/index.html?category=1") + c.order)), c.first);
    // The next page goes on in the same order.
    const std::vector<int> next = picture_ids(page("/page.html?page=1"));
    ASSERT_EQ(next.size(), 20u);
    EXPECT_EQ(next.front(), c.next);
  }
}

// Travel and Rome keep orders of their own: Travel by file name Z to A (an
// order without a sort code), Rome oldest created first (code 6).
class AlbumOrderTest : public IndexContentTest {
 protected:
  AlbumOrderTest() {
    extra_rows =
        "update _categories set image_order = 'file DESC' where id = 1;"
        "update _categories set image_order = 'date_creation ASC' where id = 3;";
  }
};

// The sort box marks the order the listing is shown in: the album's own
// order is its Default, a choice made on another listing sticks until a
// special listing or Default clears it.
TEST_F(AlbumOrderTest, SortBoxMarksTheOrderShown) {
  struct Case {
    std::vector<const char*> before;
    const char* shown;
    int marked;
    std::vector<int> first;
  };
  const std::vector<Case> cases = {
      {{}, "category=3", 0, id_range(260, 10, -1)},
      {{}, "category=1", 0, id_range(250, 20, -1)},
      {{}, "category=1&image_order=998", 0, id_range(250, 20, -1)},
      {{"category=1&image_order=1"}, "category=3", 1, id_range(kRomeFirst, 10)},
      {{"category=1&image_order=1"}, "category=3&image_order=0", 0, id_range(260, 10, -1)},
      {{"category=1&image_order=1", "recent_pics=1"}, "category=1", 0, id_range(250, 20, -1)},
      {{"category=3&image_order=5"}, "category=1", 5, id_range(1, 20)},
      {{}, "favorites=1&image_order=2", 2, {255, 5, 3}},
      {{"category=1&image_order=2"}, "q=photo", 2, id_range(260, 20, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    page("/index.html?category=1&image_order=0");  // no sort code left from the case before
    for (const char* before : c.before) page(std::string("/index.html?") + before);
    const std::string html = page(std::string("/index.html?") + c.shown);
    EXPECT_EQ(marked_sort_entry(html), c.marked);
    EXPECT_EQ(picture_ids(html), c.first);
  }
}

// Search words are the text typed: "R&D" finds "R&D", and the page shows the
// words escaped.
TEST_F(IndexContentTest, QuickSearchUsesTheWordsAsTyped) {
  const std::string found = page("/index.html?q=R%26D");
  EXPECT_EQ(picture_ids(found), std::vector<int>{kSearchImage});
  EXPECT_EQ(attribute_of(found, "qsearchInput", "value"), "R&amp;D");
  EXPECT_EQ(attribute_of(found, "qsearchInput", "data-prompt"), "");

  const std::string none = page("/index.html?q=%3Cb%3E+%7B%24title%7D");
  EXPECT_TRUE(picture_ids(none).empty());
  EXPECT_NE(none.find("&lt;b&gt; &#123;$title}"), std::string::npos);
  EXPECT_EQ(none.find("<b>"), std::string::npos);
}

// A "posted=" period filters only calendar views, which show it; an album
// listing without a calendar lists all its images, as its title counts
// them, and its picture page walks the same list.
TEST_F(IndexContentTest, PeriodFiltersOnlyCalendarViews) {
  for (const char* posted : {"2026", "2020-9-3", "2019-1"}) {
    SCOPED_TRACE(posted);
    const std::string html = page(std::string("/index.html?category=3&posted=") + posted);
    EXPECT_EQ(picture_ids(html), id_range(kRomeFirst, 10));
    EXPECT_EQ(title_badge(html), "10");
    const std::string picture =
        get(std::string("/picture.html?category=3&posted=") + posted + "&id=255").body;
    EXPECT_NE(picture.find(">5 / 10</span>"), std::string::npos);
  }
  // The creation calendar of the album on 3 September 2020: its two images.
  const std::string day = page("/index.html?category=3&created_list=1&posted=2020-9-3");
  EXPECT_EQ(picture_ids(day), id_range(kRomeFirst, 2));
  EXPECT_EQ(max_page(day), 0);
  EXPECT_TRUE(picture_ids(page("/index.html?category=3&created_list=1&posted=2019-5-1")).empty());
}

// What each calendar view puts in the album row and below it.
TEST_F(IndexContentTest, CalendarViewsChooseTheirRowAndThumbnails) {
  // A month of the month calendar: the frame, whose address carries the
  // request's query, and neither thumbnails, script nor navigation bar.
  const std::string month = page("/index.html?created_list=1&cal=calendar&posted=2020-9");
  EXPECT_EQ(attribute_of(month, "ifr", "src"),
            "./index.html?act=cal&amp;created_list=1&amp;cal=calendar&amp;posted=2020-9");
  EXPECT_TRUE(picture_ids(month).empty());
  EXPECT_EQ(month.find("id=\"thumbnailscript\""), std::string::npos);
  EXPECT_EQ(month.find("class=\"navigationBar\""), std::string::npos);

  // The list view of the same month: the first 20 of its images and a bar
  // over its blocks, newest first.
  const std::string list = page("/index.html?created_list=1&posted=2020-9");
  EXPECT_EQ(picture_ids(list), id_range(1, 20));
  EXPECT_EQ(list.find("id=\"ifr\""), std::string::npos);
  EXPECT_NE(list.find("class=\"navigationBar\""), std::string::npos);
  EXPECT_NE(list.find("posted=2020-9"), std::string::npos);

  // A year alone shows its latest month with images, September.
  const std::string year = page("/index.html?created_list=1&posted=2020");
  EXPECT_EQ(picture_ids(year), id_range(1, 20));
  EXPECT_EQ(year.find("id=\"ifr\""), std::string::npos);

  // Weekly without a weekday: the week row, no thumbnails; with one, the
  // images of that weekday (13 September 2020 was a Sunday).
  const std::string weekly = page("/index.html?created_list=1&cal=weekly&posted=2020");
  EXPECT_TRUE(picture_ids(weekly).empty());
  EXPECT_EQ(weekly.find("id=\"thumbnailscript\""), std::string::npos);
  const std::vector<int> sunday =
      picture_ids(page("/index.html?created_list=1&cal=weekly&posted=2020&week=0"));
  std::vector<int> expected = id_range(1, 12);             // 13 September
  for (int id : id_range(157, 8)) expected.push_back(id);  // 6 September
  EXPECT_EQ(sunday, expected);
}

// A quick search that finds nothing keeps the album row visible with its
// message; a listing with results hides the empty row.
TEST_F(IndexContentTest, AlbumRowIsHiddenOnlyWhenEmpty) {
  const std::string none = page("/index.html?q=nothing-at-all");
  EXPECT_EQ(attribute_of(none, "albumRow", "style"), "");
  EXPECT_NE(none.find("nothing-at-all"), std::string::npos);
  EXPECT_EQ(title_badge(none), "");
  const std::string favorites = page("/index.html?favorites=1");
  EXPECT_EQ(attribute_of(favorites, "albumRow", "style"), "display:none;");
  EXPECT_EQ(title_badge(favorites), "3");
  // Travel's sub-album Italy is a tile above Travel's images (the album
  // menu links to it too, so the link must be the tile's own).
  const std::string travel = page("/index.html?category=1");
  EXPECT_EQ(album_tile_links(travel), std::vector<std::string>{"./index.html?category=2"});
  EXPECT_EQ(title_badge(travel), "250");
}

}  // namespace
}  // namespace gallery_test
