/*
 * Compares the album menu with HTML built by hand, then compares the kept menu of AlbumMenuCache
 * with a fresh render. The helpers assemble the expected text from the inside out: links go into
 * sub-menus, those into top-level items, and those into the menu's frame. The cache tests run
 * their steps in order on one cache and read its render counter around each call, so a step's
 * expected result depends on the step before it. The last fixture does the same for the menu of
 * the shown gallery, driven by database writes and by switching handles.
 */
#include "site/album_menu.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "platform/clock.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::CategoryRecord;

// Leaves the sub-album sums at their defaults; sum_category_tree fills them in from the paths. A
// newest time of 0 is far in the past, so such an album gets no badge.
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

// The menu's frame around its items and closing line, its own mark
// translated (the fixture has no translations: a mark shows its key).
std::string menu(const std::string& items, const std::string& total) {
  return "<li class=\"menu-albums\"><a class=\"menu-parent\" role=\"button\" tabindex=\"0\">"
         "Albums</a><ul style=\"display: none; min-width: 200px;\">" +
         items + total + "</ul></li>";
}

// The number shown is the album's own photos plus those below it, while the title gives the two
// apart. The last span is present even when the badge is empty.
std::string counted_link(const std::string& id, const std::string& name, const std::string& title,
                         int num, const std::string& badge) {
  return "<a href=\"./index.html?category=" + id + "\" title=\"" + title + "\">" + name +
         "</a><span class=\"menuInfoCat badge\" title=\"" + title + "\">" + std::to_string(num) +
         "</span><span>" + badge + "</span>";
}

// An album with no photos of its own or below it gets neither a title nor a count.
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
    // Each path lists the ids from the top-level album down to the album itself, so "1,5,9" puts
    // Rome below Italy, which is below Travel.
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

  // The expected items of tree(). Italy has 2 photos of its own and 4 below, so it shows 6; Travel
  // has 3 of its own and 2 + 4 below, so it shows 9. Its three sub-albums include the empty one.
  // The arguments cover what varies between tests, the opening tag and badge of album 1.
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
  // Album 5 lies below album 1, and neither it nor its parent is marked as selected.
  EXPECT_EQ(gallery::render_album_menu("5", 9, tree()), menu(items_for("<li >", ""), total));

  // The overload with an output string has to replace what the string held, not append to it.
  std::string out = "stale";
  gallery::render_album_menu(&out, "", 9, tree());
  EXPECT_EQ(out, gallery::render_album_menu("", 9, tree()));
}

TEST_F(AlbumMenuTest, ClosingLineCountsThePhotosInAlbums) {
  EXPECT_EQ(gallery::render_album_menu("", 1, {}),
            menu("", "<li class=\"totalImages\"><span class=\"badge\">1 photo</span></li>"));
  // With no photos in albums the closing line is left out altogether, rather than showing a zero.
  EXPECT_EQ(gallery::render_album_menu("", 0, {}), menu("", ""));
}

TEST_F(AlbumMenuTest, BadgeOnTopLevelAlbumsPostedWithinTheWeek) {
  // A recent sub-album never carries the badge.
  EXPECT_EQ(gallery::render_album_menu("", 0, tree(kFixedNow - 604799, kFixedNow)),
            menu(items_for("<li >", kBadge), ""));
  // A week is 7 * 86400 = 604800 seconds. An age of 604799 still has the badge, and an age of
  // exactly 604800 has lost it.
  EXPECT_EQ(gallery::render_album_menu("", 0, tree(kFixedNow - 604800, kFixedNow)),
            menu(items_for("<li >", ""), ""));
}

TEST_F(AlbumMenuTest, NamesAreTextAndIdsAreUrlValues) {
  // The opening brace is written as an entity along with the HTML characters, while the dollar
  // sign and the closing brace stay as they are.
  std::vector<CategoryRecord> albums = {menu_album("3", "R&D \"<x>\" {$num}", "3", 1)};
  EXPECT_EQ(gallery::render_album_menu("", 0, albums),
            menu("<li >" +
                     counted_link("3", "R&amp;D &quot;&lt;x&gt;&quot; &#123;$num}",
                                  "1 photo in this album", 1, "") +
                     "</li>",
                 ""));
}

// The kept menu against a fresh render, step after step on one cache: the
// shown album alone never renders it again; a change of anything it shows
// does, and gives the fresh bytes.
TEST_F(AlbumMenuTest, KeptMenuEqualsAFreshRender) {
  // Just two texts are translated, which is enough to tell the languages apart; the file has to
  // exist before a step selects "fr".
  std::ofstream(root_ + "/template/locales/fr.properties", std::ios::binary)
      << "$lang['%d photos'] = '%d photos (fr)';\n$lang['Albums'] = 'Albums (fr)';\n";
  std::vector<CategoryRecord> renamed = tree();
  renamed[2].name = "Roma";
  std::vector<CategoryRecord> recounted = tree();
  recounted[0].image_count = 4;
  // A photo more in Rome: Italy shows it only in the photos of its
  // sub-albums.
  std::vector<CategoryRecord> deeper = tree();
  // tree() returns albums that are already summed, so the old sums are cleared before the tree is
  // summed again. Rome's 5 photos then make Italy read 5 photos in 2 sub-albums, with a total of
  // 7.
  for (CategoryRecord& album : deeper) album.subalbum_image_count = album.subalbum_count = 0;
  deeper[2].image_count = 5;
  gallery::sum_category_tree(&deeper);
  // An empty album more below Italy: only the number of its sub-albums.
  std::vector<CategoryRecord> wider = tree();
  for (CategoryRecord& album : wider) album.subalbum_image_count = album.subalbum_count = 0;
  // Position 4 is just after album 7 and before album 2, so the new album stays within Italy's
  // part of the list. Italy goes from 2 sub-albums to 3 and Travel from 3 to 4, with the photo
  // counts unchanged.
  wider.insert(wider.begin() + 4, menu_album("6", "New", "1,5,6", 0));
  gallery::sum_category_tree(&wider);
  // Italy becomes a top-level album and takes Rome and Empty with it, which leaves Travel without
  // sub-albums. Ids, names and own counts are those of tree(), so the paths alone carry the
  // change.
  std::vector<CategoryRecord> moved = {
      menu_album("1", "Travel", "1", 3), menu_album("5", "Italy", "5", 2),
      menu_album("9", "Rome", "5,9", 4), menu_album("7", "Empty", "5,7", 0),
      menu_album("2", "Two", "2", 0)};
  gallery::sum_category_tree(&moved);
  // Two top-level albums share an id, so an item looked up by id alone would show the wrong name
  // or count for one of them.
  std::vector<CategoryRecord> twice_1 = {menu_album("1", "A", "1", 1),
                                         menu_album("1", "B", "1", 2)};
  // Two trees side by side, for the items kept while only one changes: a
  // sub-album of the other renamed, the two in the other order, and a path
  // of one through an album of the other (its leaf then shows in both).
  const auto wide = [&](const char* name_of_3, bool swapped, bool crossing) {
    std::vector<CategoryRecord> albums = tree();
    albums.push_back(menu_album("3", name_of_3, "2,3", 1));
    if (crossing) albums.push_back(menu_album("8", name_of_3, "2,5,8", 1));
    // The first four albums are the whole tree of album 1. Rotating by four puts album 2 and what
    // was appended after it in front, giving 2, 3, 8, 1, 5, 9, 7 when the crossing album is
    // present.
    if (swapped) std::rotate(albums.begin(), albums.begin() + 4, albums.end());
    gallery::sum_category_tree(&albums);
    return albums;
  };
  // One call on the shared cache. The field renders says whether the call has to raise the
  // counter, judged against the state left by the previous step, so steps can't be reordered or
  // removed without checking their neighbours.
  struct Step {
    const char* what;
    std::string current;
    int in_albums;
    std::vector<CategoryRecord> albums;
    const char* language;
    int64_t now;
    bool renders;
  } steps[] = {
      {"first ask", "", 9, tree(), "en", kFixedNow, true},
      {"a top-level album", "1", 9, tree(), "en", kFixedNow, false},
      {"another one", "2", 9, tree(), "en", kFixedNow, false},
      {"a sub-album", "5", 9, tree(), "en", kFixedNow, false},
      {"no such album", "77", 9, tree(), "en", kFixedNow, false},
      {"a renamed sub-album", "1", 9, renamed, "en", kFixedNow, true},
      {"a count below a sub-album", "1", 9, deeper, "en", kFixedNow, true},
      {"an album below a sub-album", "1", 9, wider, "en", kFixedNow, true},
      {"a count", "1", 9, recounted, "en", kFixedNow, true},
      {"the photos in albums", "1", 10, recounted, "en", kFixedNow, true},
      {"an album moved", "5", 10, moved, "en", kFixedNow, true},
      {"another language", "5", 10, moved, "fr", kFixedNow, true},
      {"back to English", "1", 10, moved, "en", kFixedNow, true},
      {"no albums", "", 0, {}, "en", kFixedNow, true},
      {"one id twice", "1", 3, twice_1, "en", kFixedNow, true},
      {"two trees", "1", 10, wide("Three", false, false), "en", kFixedNow, true},
      {"the other tree renamed", "1", 10, wide("Drei", false, false), "en", kFixedNow, true},
      {"the trees swapped", "2", 10, wide("Drei", true, false), "en", kFixedNow, true},
      {"a path through the other", "2", 11, wide("Drei", true, true), "en", kFixedNow, true},
      {"its leaf renamed", "1", 11, wide("Tre", true, true), "en", kFixedNow, true},
      {"no badge", "1", 3, tree(), "en", kFixedNow, true},
      // Only album 1 changed: its item is made anew, with its badge.
      {"badge shown", "1", 3, tree(kFixedNow - 604799), "en", kFixedNow, true},
      {"badge still shown", "", 3, tree(kFixedNow - 604799), "en", kFixedNow, false},
      {"badge gone a second later", "", 3, tree(kFixedNow - 604799), "en", kFixedNow + 1, true},
      {"clock set back", "", 3, tree(kFixedNow - 604799), "en", kFixedNow, true},
  };
  gallery::AlbumMenuCache cache;
  std::string before;
  for (const Step& step : steps) {
    // Language and clock are inputs of the menu although they aren't arguments, so both are set
    // before the kept and the fresh menu are made.
    gallery::language_store().set_language(step.language);
    gallery::platform::set_clock_for_tests(step.now);
    // The counter runs on through all steps, so the difference around this single call is what
    // counts.
    const uint64_t renders = cache.renders();
    std::string out = "stale";
    cache.menu(step.current, step.in_albums, step.albums, &out);
    // This also holds for steps that don't render: the selected class has to move to the newly
    // shown album within the kept menu.
    EXPECT_EQ(out, gallery::render_album_menu(step.current, step.in_albums, step.albums))
        << step.what;
    EXPECT_EQ(cache.renders(), renders + (step.renders ? 1 : 0)) << step.what;
    // The menu's own mark is translated with the menu, in its language.
    EXPECT_NE(
        out.find(std::string_view(step.language) == "fr" ? ">Albums (fr)</a>" : ">Albums</a>"),
        std::string::npos)
        << step.what;
    // A step that expects a render must also change the text, or it would demand a render for
    // nothing visible.
    if (step.renders) {
      EXPECT_NE(out, before) << step.what << ": the step shows a change";
    }
    before = out;
  }
  gallery::platform::set_clock_for_tests(kFixedNow);
  gallery::language_store().set_language("none");
  std::string out;
  cache.menu("", 9, tree(), &out);
  // Taken after a call with the same arguments, so clear() is the one reason left for another
  // render. The counter itself has to survive clear() for the sum below to hold.
  const uint64_t renders = cache.renders();
  cache.clear();
  cache.menu("", 9, tree(), &out);
  EXPECT_EQ(cache.renders(), renders + 1) << "cleared, the menu is rendered anew";
  EXPECT_EQ(out, gallery::render_album_menu("", 9, tree()));
}

// The menu of the shown gallery follows its album cache: after writes,
// another user, and a switch to another database and back.
class ShownAlbumMenuTest : public SitePageDbFixture {
 protected:
  // Besides returning the menu, compares it with a fresh render from the state's current albums
  // and count, so each call checks that the kept menu isn't out of date.
  std::string shown(const std::string& current) {
    std::string out;
    // Starts as true so that a call which never sets it fails when the gallery has albums.
    bool no_albums = true;
    gallery::shown_album_menu(current, &out, &no_albums);
    gallery::GalleryState& state = gallery::gallery_state();
    EXPECT_EQ(no_albums, state.cached_categories().empty());
    EXPECT_EQ(
        out, gallery::render_album_menu(current, state.in_album_count(), state.cached_categories()))
        << current;
    return out;
  }
};

TEST_F(ShownAlbumMenuTest, FollowsWritesUsersAndGalleries) {
  gallery::AlbumMenuCache& cache = gallery::album_menu_cache();
  // The cache is shared rather than owned by this test, so whatever it held before is dropped
  // first.
  cache.clear();
  add_album(1, "Travel");
  add_album(5, "Italy", 1);
  add_album(2, "Two");
  add_image(10, kFixedNow - 86400);
  link_album(10, 5);

  const std::string first = shown("");
  uint64_t renders = cache.renders();
  // The last value matches no album; it too must be served from the kept menu.
  for (const char* current : {"1", "2", "5", "", "x"}) shown(current);
  EXPECT_EQ(cache.renders(), renders) << "the shown album alone is no reason to render";

  // A write the menu does not show (an image in no album) leaves it as
  // it was, without a render.
  struct Write {
    const char* sql;
    bool shown;
  } writes[] = {
      {"UPDATE _categories SET name = 'Italia' WHERE id = 5", true},
      {"INSERT INTO _images (id, file, path, name, date_available)"
       " VALUES (11, 'g.jpg', '/_upload/g.jpg', 'g', 0)",
       false},
      {"INSERT INTO _image_category (image_id, category_id, rank) VALUES (11, 2, 1)", true},
      {"DELETE FROM _image_category WHERE image_id = 10", true},
  };
  // Taken for the same shown album as the menus in the loop, since another selection would change
  // the text by itself.
  std::string before = shown("1");
  for (const Write& write : writes) {
    renders = cache.renders();
    exec(write.sql);
    const std::string after = shown("1");
    EXPECT_EQ(after != before, write.shown) << write.sql;
    EXPECT_EQ(cache.renders(), renders + (write.shown ? 1 : 0)) << write.sql;
    before = after;
  }

  gallery::GalleryState& state = gallery::gallery_state();
  const std::string saved_user = state.user;
  // The user changes but the visible albums don't, so the menu has to stay the same.
  state.user = "ann";
  EXPECT_EQ(shown("1"), before);
  state.user = saved_user;

  // Another gallery's database, and back.
  exec("VACUUM INTO '" + dir_ + "/other.db'");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(std::string(dir_ + "/other.db").c_str(), &other), SQLITE_OK);
  // The copy was made before this rename, so it still says "Two" while the original says
  // "Elsewhere". That difference tells below which database a menu came from.
  exec("UPDATE _categories SET name = 'Elsewhere' WHERE id = 2");
  const std::string here = shown("2");
  // Goes there and back twice, so a menu kept from an earlier visit to either database would be
  // noticed. The loop ends on the fixture's own handle, which lets the other one be closed
  // afterwards.
  for (sqlite3* db : {other, handle_, other, handle_}) {
    gallery::gallery_db().set_handle(db);
    gallery::image_db().set_handle(db);
    state.clear_gallery_caches();
    const std::string menu = shown("2");
    EXPECT_EQ(menu == here, db == handle_);
  }
  sqlite3_close(other);
  EXPECT_NE(first, before);
}

TEST_F(AlbumMenuTest, RecentBadge) {
  // The extreme times are there for the arithmetic: a positive now minus the lowest 64-bit value
  // doesn't fit, nor does the highest value plus a week.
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
