// The frame of the index pages: around a long index, the listing's parts
// are emptied and the tag menu filled in; on every page that carries the
// menubar, the album menu goes in last, as rendered, its album names never
// touched by the page's later fills or its translation.
#include "site/index_frame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/string_util.h"
#include "support/listing_library.h"
#include "support/shown_gallery_fixture.h"

namespace gallery_test {
namespace {

class LongIndexFrameTest : public ShownGalleryFixture {};

TEST_F(LongIndexFrameTest, EmptiesTheListingPartsAndFillsTheTagMenu) {
  exec("INSERT INTO _tags (id, name, url_name) VALUES (4, 'harbour', 'h')");
  exec(
      "INSERT INTO _images (id, file, path, name, date_available)"
      " VALUES (10, 'f.jpg', '/_upload/f.jpg', 'n', 0)");
  exec("INSERT INTO _image_tag (image_id, tag_id) VALUES (10, 4)");
  std::string page =
      "<nav>{$menubar_tags}</nav>{$search_rules}|{$thumbnailscript}|{$navigationBar}|"
      "{$calendarBar_html}|{$THUMBNAILS}|{$calendar_nav}|{$CATEGORIES}";
  gallery::fill_long_index_frame(&page);

  // Every listing part is gone; the index's own place stays for the caller.
  EXPECT_EQ(page.substr(page.find("</nav>")), "</nav>||||||{$CATEGORIES}");
  const std::string menu = page.substr(0, page.find("</nav>"));
  EXPECT_NE(menu.find("tags=4"), std::string::npos) << menu;
  EXPECT_NE(menu.find("harbour"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("{$menubar_tags}"), std::string::npos) << menu;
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
    ASSERT_TRUE(make_gallery(true));
  }
};

// Every page that carries the menubar holds the menu once, byte for byte
// as rendered for its album, whatever the names look like; the page around
// it is finished (no slot, placeholder or mark left outside the names).
TEST_P(AlbumMenuInPagesTest, EveryPageHoldsTheMenuAsRendered) {
  const AlbumNames& names = GetParam();
  struct Case {
    const char* path;
    const char* selected;
  } cases[] = {
      {"/index.html", ""},
      {"/index.html?category=1", "1"},
      {"/index.html?category=3", ""},  // a sub-album marks no top-level item
      {"/index.html?category=4", "4"},
      {"/index.html?favorites=1", ""},
      {"/index.html?most_visited=1", ""},
      {"/index.html?recent_pics=1", ""},
      {"/index.html?recent_cats=1", ""},
      {"/index.html?posted_list=1&cal=calendar&posted=2020-9", ""},
      {"/index.html?created_list=1&cal=calendar", ""},
      {"/index.html?search=1", ""},
      {"/index.html?q=photo", ""},
      {"/index.html?tags=all", ""},
      {"/index.html?gps=1", ""},
      {"/index.html?no_tag=1", ""},
      {"/index.html?profile=1", ""},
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
    const std::string outside = html.substr(0, at) + html.substr(at + menu.size());
    EXPECT_EQ(outside.find("{$menubar"), std::string::npos) << c.path;
    EXPECT_EQ(outside.find("{'"), std::string::npos) << c.path;
  }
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
