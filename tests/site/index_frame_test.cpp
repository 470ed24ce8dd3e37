// The frame of the index pages: around a long index, the listing's parts
// are emptied; on every page that carries the menubar, the album and tag
// menus go in last, as rendered, their names never touched by the page's
// later fills or its translation. The album tiles and the search form's tag
// and album lists go in the same way.
#include "site/index_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/string_util.h"
#include "site/album_thumbnails.h"
#include "support/listing_library.h"
#include "support/shown_gallery_fixture.h"

namespace gallery_test {
namespace {

class LongIndexFrameTest : public ShownGalleryFixture {};

TEST_F(LongIndexFrameTest, EmptiesTheListingParts) {
  std::string page =
      "<nav><!--tag menu--></nav>{$search_rules}|{$thumbnailscript}|{$navigationBar}|"
      "{$calendarBar_html}|{$THUMBNAILS}|{$calendar_nav}|{$CATEGORIES}";
  gallery::fill_long_index_frame(&page);
  // Every listing part is gone; the index's own place and the tag menu's
  // slot stay for the page.
  EXPECT_EQ(page, "<nav><!--tag menu--></nav>||||||{$CATEGORIES}");
}

// The names of the listing gallery's albums: Travel > Italy > Rome, and
// Home on its own.
struct AlbumNames {
  const char* what;
  std::string travel, italy, rome, home;
};

void PrintTo(const AlbumNames& names, std::ostream* out) { *out << names.what; }

// The album menu of the listing gallery with the top-level album
// `selected` ("1" or "4") marked, as a fresh render writes it.
std::string listing_menu(const AlbumNames& names, const std::string& selected) {
  auto open = [&](const char* id) {
    return std::string(selected == id ? "<li class=\"selected\">" : "<li >");
  };
  auto link = [](const char* id, const std::string& name, const std::string& title, int num) {
    return std::string("<a href=\"./index.html?category=") + id + "\" title=\"" + title + "\">" +
           gallery::escape_html_text(name) + "</a><span class=\"menuInfoCat badge\" title=\"" +
           title + "\">" + std::to_string(num) + "</span><span></span>";
  };
  const std::string sub = "<ul style=\"display:none; min-width:200px;\">";
  return "<ul class=\"menu\" id=\"menuAlbums\"><li class=\"menu-albums\"><a class=\"menu-parent\" "
         "role=\"button\" tabindex=\"0\">Albums</a><ul style=\"display: none; min-width: "
         "200px;\">" +
         open("1") +
         link("1", names.travel, "250 photos in this album / 10 photos in 2 sub-albums", 260) +
         sub + "<li>" + link("2", names.italy, " / 10 photos in 1 sub-album", 10) + sub + "<li>" +
         link("3", names.rome, "10 photos in this album", 10) + "</li></ul></li></ul></li>" +
         open("4") + "<a href=\"./index.html?category=4\">" +
         gallery::escape_html_text(names.home) +
         "</a></li><li class=\"totalImages\"><span class=\"badge\">260 photos</span></li></ul></li>"
         "</ul>";
}

// The tag menu of the listing gallery's tags (named as the albums, 1 to 4,
// with 2, 1, 3 and 1 photos) in the order of `ids`; "" for no tag.
std::string listing_tag_menu(const AlbumNames& names, const std::vector<int>& ids) {
  if (ids.empty()) return "";
  const std::string* name[] = {&names.travel, &names.italy, &names.rome, &names.home};
  const int photos[] = {2, 1, 3, 1};
  std::string items;
  for (int id : ids) {
    const std::string shown = gallery::escape_html_text(*name[id - 1]);
    items += "<li><a href=\"./index.html?tags=" + std::to_string(id) + "\" title=\"" + shown + " " +
             std::to_string(photos[id - 1]) + "\">" + shown + "</a></li>";
  }
  return "<dl id=\"menuTags\">\r\n  <dt>Tags</dt>\r\n  <dd>\r\n    <ul class=\"menu-tags\">" +
         items + "</ul>\r\n  </dd>\r\n</dl>";
}

std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

class AlbumMenuInPagesTest : public ListingLibraryTest,
                             public ::testing::WithParamInterface<AlbumNames> {
 protected:
  void SetUp() override {
    ListingLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    const AlbumNames& names = GetParam();
    int id = 1;
    for (const std::string* name : {&names.travel, &names.italy, &names.rome, &names.home})
      extra_rows += "update _categories set name = " + sql_text(*name) +
                    " where id = " + std::to_string(id++) + ";";
    // Tags named as the albums: 2, 1, 3 and 1 photos.
    id = 1;
    for (const std::string* name : {&names.travel, &names.italy, &names.rome, &names.home})
      extra_rows += "insert into _tags (id, name, url_name) values (" + std::to_string(id++) +
                    ", " + sql_text(*name) + ", 't');";
    extra_rows +=
        "insert into _image_tag (image_id, tag_id) values (1, 1), (2, 1), (3, 2), (4, 3), (5, 3),"
        " (6, 3), (7, 4);";
    ASSERT_TRUE(make_gallery(true));
  }
};

// The tile of an album without a representative image, as built.
std::string album_tile(const std::string& id, const std::string& name, const std::string& count) {
  const std::string shown = gallery::escape_html_text(name);
  return "<li>\r\n  <section class=\"item album-tile album-tile-empty\">\r\n    <a "
         "class=\"item-link\" href=\"./index.html?category=" +
         id +
         "\" title=\"display this album\">\r\n      <span class=\"album-cover "
         "album-cover-none\" aria-hidden=\"true\"></span>\r\n      <span "
         "class=\"album-text\"><span class=\"album-name\" title=\"" +
         shown + "\">" + shown + "</span><span class=\"album-count\">" + count +
         "</span></span>\r\n    </a>\r\n  </section>\r\n</li>";
}

std::string album_row(const std::string& style, const std::string& tiles) {
  return "<div id=\"albumRow\" class=\"album-row\" style=\"" + style +
         "\"> <div class=\"module-center\" ><ul class=\"small-block-grid-1 medium-block-grid-2 "
         "large-block-grid-3 items\" style=\"visibility: visible;\">" +
         tiles + "</ul></div></div>";
}

// Every page that carries the menubar holds the album menu and the tag
// menu once, byte for byte as rendered for its album and its listing,
// whatever the names look like; the page around them is finished (no slot,
// placeholder or mark left outside the names).
TEST_P(AlbumMenuInPagesTest, EveryPageHoldsTheMenusAsRendered) {
  const AlbumNames& names = GetParam();
  // The menu of all tags, by name.
  std::vector<std::pair<std::string, int>> by_name = {
      {names.travel, 1}, {names.italy, 2}, {names.rome, 3}, {names.home, 4}};
  std::sort(by_name.begin(), by_name.end());
  std::vector<int> all;
  for (const auto& tag : by_name) all.push_back(tag.second);
  // A listing's menu names its tags by id.
  const std::vector<int> four = {1, 2, 3, 4};
  const std::vector<int> none;
  struct Case {
    const char* path;
    const char* selected;
    const std::vector<int>& tags;
  } cases[] = {
      {"/index.html", "", all},
      {"/index.html?category=1", "1", four},
      {"/index.html?category=3", "", none},  // a sub-album marks no top-level item
      {"/index.html?category=4", "4", four},
      {"/index.html?favorites=1", "", {2, 3}},
      {"/index.html?most_visited=1", "", none},
      {"/index.html?recent_pics=1", "", none},
      {"/index.html?recent_cats=1", "", all},
      {"/index.html?posted_list=1&cal=calendar&posted=2020-9", "", four},
      {"/index.html?created_list=1&cal=calendar", "", four},
      {"/index.html?search=1", "", all},
      {"/index.html?q=photo", "", {1, 2, 3}},
      {"/index.html?tags=all", "", all},
      {"/index.html?gps=1", "", all},
      {"/index.html?no_tag=1", "", none},
      {"/index.html?profile=1", "", all},
  };
  for (const Case& c : cases) {
    const LoadedLibrary::Reply reply = get(c.path);
    ASSERT_EQ(reply.type, "text/html") << c.path;
    const std::string& html = reply.body;
    const std::string menu = listing_menu(names, c.selected);
    const size_t at = html.find(menu);
    ASSERT_NE(at, std::string::npos) << names.what << " " << c.path << "\n"
                                     << html.substr(html.find("id=\"menuAlbums\""), menu.size());
    EXPECT_EQ(html.find("id=\"menuAlbums\"", at + menu.size()), std::string::npos) << c.path;
    EXPECT_EQ(html.find(gallery::kAlbumMenuSlot), std::string::npos) << c.path;
    EXPECT_EQ(html.find(gallery::kTagMenuSlot), std::string::npos) << c.path;
    std::string outside = html.substr(0, at) + html.substr(at + menu.size());
    const std::string tag_menu = listing_tag_menu(names, c.tags);
    if (tag_menu.empty()) {
      EXPECT_EQ(html.find("menuTags"), std::string::npos) << c.path;
    } else {
      const size_t tags_at = outside.find(tag_menu);
      ASSERT_NE(tags_at, std::string::npos)
          << names.what << " " << c.path << "\n"
          << outside.substr(std::min(outside.find("<dl id=\"menuTags\""), outside.size()),
                            tag_menu.size());
      outside.erase(tags_at, tag_menu.size());
      EXPECT_EQ(outside.find("menuTags"), std::string::npos) << c.path;
    }
    EXPECT_EQ(outside.find("{$menubar"), std::string::npos) << c.path;
    EXPECT_EQ(outside.find("{'"), std::string::npos) << c.path;
  }
}

// The album tiles and the search form's tag and album lists are finished
// when built: each page holds them byte for byte as built, whatever the
// names look like, and no slot is left.
TEST_P(AlbumMenuInPagesTest, TilesAndSearchListsAsBuilt) {
  const AlbumNames& names = GetParam();
  const std::string travel =
      album_tile("1", names.travel, "250 photos<br/>10 photos in 2 sub-albums");
  const struct {
    const char* path;
    std::string row;
  } tile_cases[] = {
      {"/index.html", album_row("max-height:1024px;", travel)},
      {"/index.html?recent_cats=1", album_row("max-height:1024px;", travel)},
      {"/index.html?category=1",
       album_row("", album_tile("2", names.italy, "<br/>10 photos in 1 sub-album"))},
      {"/index.html?category=2", album_row("", album_tile("3", names.rome, "10 photos"))},
  };
  for (const auto& c : tile_cases) {
    const std::string html = get(c.path).body;
    EXPECT_NE(html.find(c.row), std::string::npos)
        << names.what << " " << c.path << "\n"
        << html.substr(html.find("<div id=\"albumRow\""), c.row.size());
    EXPECT_EQ(html.find(gallery::kAlbumTilesSlot), std::string::npos) << c.path;
  }

  // The search form: the tags by name, the albums by their paths.
  std::vector<std::pair<std::string, std::string>> tags = {{names.travel, "1\" >%s (2 photos)"},
                                                           {names.italy, "2\" >%s (1 photo)"},
                                                           {names.rome, "3\" >%s (3 photos)"},
                                                           {names.home, "4\" >%s (1 photo)"}};
  std::sort(tags.begin(), tags.end());
  std::string tag_list = "aria-label=\"Search tags\">";
  for (auto& [name, option] : tags) {
    gallery::replace_first("%s", gallery::escape_html_text(name), &option);
    tag_list += "<option value=\"" + option + "</option>";
  }
  tag_list += "</select>";
  auto album_option = [](const char* id, const std::string& path) {
    return std::string("<option value=\"") + id + "\"   >" + gallery::escape_html_text(path) +
           "</option>";
  };
  const std::string album_list =
      "aria-label=\"Search in albums\">" + album_option("1", names.travel) +
      album_option("2", names.travel + "/" + names.italy) +
      album_option("3", names.travel + "/" + names.italy + "/" + names.rome) +
      album_option("4", names.home) + "</select>";
  const std::string html = get("/index.html?search=1").body;
  for (const std::string& list : {tag_list, album_list}) {
    const size_t at = html.find(list.substr(0, list.find('>') + 1));
    ASSERT_NE(at, std::string::npos) << names.what;
    EXPECT_EQ(html.substr(at, list.size()), list) << names.what;
  }
  EXPECT_EQ(html.find("<!--"), std::string::npos) << names.what;
}

INSTANTIATE_TEST_SUITE_P(
    Names, AlbumMenuInPagesTest,
    ::testing::Values(AlbumNames{"ordinary names", "Travel", "Italy", "Rome", "Home"},
                      // Names as an imported folder or another database
                      // may hold them: like the page's fill marks and
                      // translation marks.
                      AlbumNames{"names like marks", "{$menubar_tags} {$title}",
                                 "{'Italy'|@translate} x|@translate}", "{$THUMBNAILS} g='tags'",
                                 "o='subcats'"}),
    [](const ::testing::TestParamInfo<AlbumNames>& param) {
      return std::string(param.index == 0 ? "Ordinary" : "LikeMarks");
    });

}  // namespace
}  // namespace gallery_test
