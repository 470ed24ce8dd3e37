// The album list page through the library's exports, on the listing
// gallery: Travel (1) > Italy (2) > Rome (3), and Home (4).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/admin_library.h"

namespace gallery_test {
namespace {

// Requests the album list and move pages and checks the HTML that comes back as one string.
// album_rows turns the list items into Row values in page order, and title_of cuts out the heading
// with its breadcrumb. Both match the served markup literally, so a changed tag or attribute order
// shows up as missing rows or a placeholder title, not as a parse error. Most tests read the stock
// gallery; the escaping test first changes a row through SQL.
struct Row {
  std::string id;
  std::string name;
  std::string counts;
  std::string order;
};

std::vector<Row> album_rows(const std::string& html) {
  static const std::regex row(
      R"re(<li class="categoryLi" id="cat_(\d+)"[^>]*><span class="albumName"><a [^>]*>([^<]*)</a></span><span class="albumCounts">([^<]*)</span><input type="hidden" name="catOrd_\d+" value="(\d+)">)re");
  std::vector<Row> rows;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator();
       ++it) {
    rows.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
  }
  return rows;
}

std::string title_of(const std::string& html) {
  const size_t at = html.find("id=\"albumListTitle\">");
  if (at == std::string::npos) return "<none>";
  // 20 is the length of the searched marker, so open is the first character of the heading's
  // content.
  const size_t open = at + 20;
  return html.substr(open, html.find("</h1>", open) - open);
}

using AlbumListPageTest = AdminLibraryTest;

TEST_F(AlbumListPageTest, TopLevelListsAlbumsWithTheirCounts) {
  // A missing, an empty and a zero parent_id must all give the top level.
  for (const char* query :
       {"?page=cat_list", "?page=cat_list&parent_id=", "?page=cat_list&parent_id=0"}) {
    SCOPED_TRACE(query);
    const std::string html = admin_page(query);
    // An unreplaced template variable or translation tag would still show its opening or closing
    // marks in the reply.
    EXPECT_EQ(html.find("{$"), std::string::npos);
    EXPECT_EQ(html.find("|@translate}"), std::string::npos);
    EXPECT_EQ(title_of(html), "Albums");
    const std::vector<Row> rows = album_rows(html);
    // Fatal on purpose: the lines below index rows[0] and rows[1].
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "1");
    EXPECT_EQ(rows[0].name, "Travel");
    // The parts are the album's own photos, the photos below it and the albums below it. Travel
    // holds 250 itself, Rome adds 10, and Italy and Rome make 2.
    EXPECT_EQ(rows[0].counts, "250 photos &middot; 10 photos &middot; in 2 sub-albums");
    EXPECT_EQ(rows[0].order, "10");
    EXPECT_EQ(rows[1].id, "4");
    EXPECT_EQ(rows[1].counts, "0 photos &middot; 0 photos &middot; in 0 sub-albums");
    EXPECT_EQ(rows[1].order, "20");
    // The albums entry of the menu is highlighted.
    EXPECT_NE(html.find("class=\"meun-selected\"><a href=\"./admin.html?page=cat_list\""),
              std::string::npos);
  }
  const std::string html = admin_page("?page=cat_list&parent_id=0");
  EXPECT_NE(html.find("action=\"./admin.html?page=cat_list&parent_id=0&act=submitAdd\""),
            std::string::npos);
  EXPECT_NE(html.find("&act=submitAutoOrder\""), std::string::npos);
  EXPECT_NE(html.find("&act=submitManualOrder\""), std::string::npos);
  // Row actions.
  EXPECT_NE(html.find("./admin.html?page=album&category=1&properties=1"), std::string::npos);
  EXPECT_NE(html.find("./index.html?category=4"), std::string::npos);
  EXPECT_NE(html.find("./admin.html?page=photos_add&album=4"), std::string::npos);
}

TEST_F(AlbumListPageTest, SubAlbumsUnderTheirBreadcrumb) {
  std::string html = admin_page("?page=cat_list&parent_id=1");
  std::vector<Row> rows = album_rows(html);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Italy");
  // Italy has no photos of its own, Rome below it has 10, and a single sub-album takes the
  // singular word.
  EXPECT_EQ(rows[0].counts, "0 photos &middot; 10 photos &middot; in 1 sub-album");
  EXPECT_EQ(title_of(html),
            "<a href=\"./admin.html?page=cat_list\">Albums</a> &#8250; <span "
            "class=\"album-path\">Travel</span>");

  html = admin_page("?page=cat_list&parent_id=3");
  EXPECT_TRUE(album_rows(html).empty());
  // Ancestors are links to their own lists, while the current album closes the path as plain text.
  EXPECT_NE(
      title_of(html).find("<a href=\"./admin.html?page=cat_list&parent_id=1\">Travel</a> / "
                          "<a href=\"./admin.html?page=cat_list&parent_id=2\">Italy</a> / Rome"),
      std::string::npos)
      << title_of(html);
  // An album that does not exist: the breadcrumb with an empty name.
  html = admin_page("?page=cat_list&parent_id=77");
  EXPECT_TRUE(album_rows(html).empty());
  EXPECT_NE(title_of(html).find("<span class=\"album-path\"></span>"), std::string::npos);
}

TEST_F(AlbumListPageTest, ParentThatIsNoIdListsTheTopLevel) {
  // The value decodes to a quote, a closing bracket and a script tag. Neither the decoded nor the
  // encoded form may appear, and the form action falls back to parent 0.
  const std::string html = admin_page("?page=cat_list&parent_id=%22%3E%3Cscript%3E");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("%22%3E"), std::string::npos);
  EXPECT_NE(html.find("parent_id=0&act=submitAdd"), std::string::npos);
  EXPECT_EQ(album_rows(html).size(), 2u);
}

using AlbumListRowsTest = AdminRowsTest;

TEST_F(AlbumListRowsTest, NamesAreEscapedOnOutput) {
  open_gallery_with("update _categories set name = '<b>\"Home\" & co</b>' where id = 4;");
  const std::string html = admin_page("?page=cat_list");
  EXPECT_NE(html.find("&lt;b&gt;&quot;Home&quot; &amp; co&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>\"Home\""), std::string::npos);
  const std::string move = admin_page("?page=cat_move");
  // On the move page the name is part of a path, so the escaped text is followed by the path's
  // slash.
  EXPECT_NE(move.find(">&lt;b&gt;&quot;Home&quot; &amp; co&lt;/b&gt;/</option>"),
            std::string::npos);
}

}  // namespace
}  // namespace gallery_test
