#include "site/album_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/category_tree.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::CategoryRecord;

CategoryRecord menu_album(const std::string& id, const std::string& name, const std::string& path,
                          int images, int64_t newest = 0) {
  CategoryRecord a;
  a.id = id;
  a.name = name;
  a.uppercats = path;
  a.image_count = images;
  a.date_available = newest;
  return a;
}

const std::string kBadge =
    "<span class=\"albSymbol\" title=\"photos posted during the last 7 days\">&#10045;</span>";

// The menu's frame around its items and closing line.
std::string menu(const std::string& items, const std::string& total) {
  return "<li class=\"menu-albums\"><a class=\"menu-parent\" role=\"button\" tabindex=\"0\">"
         "{'Albums'|@translate}</a><ul style=\"display: none; min-width: 200px;\">" +
         items + total + "</ul></li>";
}

std::string counted_link(const std::string& id, const std::string& name, const std::string& title,
                         int num, const std::string& badge) {
  return "<a href=\"./index.html?category=" + id + "\" title=\"" + title + "\">" + name +
         "</a><span class=\"menuInfoCat badge\" title=\"" + title + "\">" + std::to_string(num) +
         "</span><span>" + badge + "</span>";
}

std::string plain_link(const std::string& id, const std::string& name) {
  return "<a href=\"./index.html?category=" + id + "\">" + name + "</a>";
}

std::string submenu(const std::string& items) {
  return "<ul style=\"display:none; min-width:200px;\">" + items + "</ul>";
}

class AlbumMenuTest : public SitePageFixture {
 protected:
  // 1 > 5 > {9, 7}, and 2 on its own; counts as the album cache holds them.
  std::vector<CategoryRecord> tree(int64_t newest_of_1 = 0, int64_t newest_of_5 = 0) {
    std::vector<CategoryRecord> albums = {
        menu_album("1", "Travel", "1", 3, newest_of_1),
        menu_album("5", "Italy", "1,5", 2, newest_of_5),
        menu_album("9", "Rome", "1,5,9", 4),
        menu_album("7", "Empty", "1,5,7", 0),
        menu_album("2", "Two", "2", 0),
    };
    gallery::sum_category_tree(&albums);
    return albums;
  }

  std::string items_for(const std::string& open_1, const std::string& badge_1) {
    const std::string rome = counted_link("9", "Rome", "4 photos in this album", 4, "");
    const std::string italy =
        counted_link("5", "Italy", "2 photos in this album / 4 photos in 2 sub-albums", 6, "");
    const std::string travel = counted_link(
        "1", "Travel", "3 photos in this album / 6 photos in 3 sub-albums", 9, badge_1);
    return open_1 + travel +
           submenu("<li>" + italy +
                   submenu("<li>" + rome + "</li><li>" + plain_link("7", "Empty") + "</li>") +
                   "</li>") +
           "</li><li >" + plain_link("2", "Two") + "</li>";
  }
};

TEST_F(AlbumMenuTest, TopLevelItemsWithCountsAndNestedSubMenus) {
  const std::string total = "<li class=\"totalImages\"><span class=\"badge\">9 photos</span></li>";
  EXPECT_EQ(gallery::render_album_menu("", 9, tree()), menu(items_for("<li >", ""), total));

  // Only a top-level album itself is highlighted.
  EXPECT_EQ(gallery::render_album_menu("1", 9, tree()),
            menu(items_for("<li class=\"selected\">", ""), total));
  EXPECT_EQ(gallery::render_album_menu("5", 9, tree()), menu(items_for("<li >", ""), total));

  std::string out = "stale";
  gallery::render_album_menu(&out, "", 9, tree());
  EXPECT_EQ(out, gallery::render_album_menu("", 9, tree()));
}

TEST_F(AlbumMenuTest, ClosingLineCountsThePhotosInAlbums) {
  EXPECT_EQ(gallery::render_album_menu("", 1, {}),
            menu("", "<li class=\"totalImages\"><span class=\"badge\">1 photo</span></li>"));
  EXPECT_EQ(gallery::render_album_menu("", 0, {}), menu("", ""));
}

TEST_F(AlbumMenuTest, BadgeOnTopLevelAlbumsPostedWithinTheWeek) {
  // A recent sub-album never carries the badge.
  EXPECT_EQ(gallery::render_album_menu("", 0, tree(kFixedNow - 604799, kFixedNow)),
            menu(items_for("<li >", kBadge), ""));
  EXPECT_EQ(gallery::render_album_menu("", 0, tree(kFixedNow - 604800, kFixedNow)),
            menu(items_for("<li >", ""), ""));
}

TEST_F(AlbumMenuTest, NamesAreTextAndIdsAreUrlValues) {
  std::vector<CategoryRecord> albums = {menu_album("3", "R&D \"<x>\" {$num}", "3", 1)};
  EXPECT_EQ(gallery::render_album_menu("", 0, albums),
            menu("<li >" +
                     counted_link("3", "R&amp;D &quot;&lt;x&gt;&quot; &#123;$num}",
                                  "1 photo in this album", 1, "") +
                     "</li>",
                 ""));
}

TEST_F(AlbumMenuTest, RecentBadge) {
  struct Case {
    int64_t posted;
    bool badge;
  } cases[] = {
      {kFixedNow, true},
      {kFixedNow - 6 * 86400, true},
      {kFixedNow - 604799, true},
      {kFixedNow - 604800, false},
      {kFixedNow - 8 * 86400, false},
      {0, false},
      {-1, false},
      {std::numeric_limits<int64_t>::min(), false},
      // Later than now (a clock set back): still new, and no overflow.
      {kFixedNow + 3600, true},
      {std::numeric_limits<int64_t>::max(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gallery::recent_badge(c.posted), c.badge ? kBadge : "") << c.posted;
  }
}

}  // namespace
}  // namespace gallery_test
