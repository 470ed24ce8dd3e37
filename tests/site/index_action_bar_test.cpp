/*
 * Checks the action bar above a listing by building its HTML and reading back which buttons it
 * holds, where their links lead and which sort and size entries are marked. Each test fills an
 * IndexQuery, often with the raw query string beside the parsed fields, and passes it either to
 * the whole bar or to the builder of one part. The helpers cut the HTML into list items or switch
 * entries, so the tests compare short lists instead of markup. The bar also depends on the shared
 * gallery state (sort code, display name) and changes the shared thumbnail view, so tests set the
 * state they rely on before building.
 */
#include "site/index_action_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gallery_state.h"
#include "site/thumbnail_view.h"
#include "storage/listing_query.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::IndexQuery;
using gallery::thumbnail_view;

// The buttons of a bar, by name, in order.
std::vector<std::string> buttons(const std::string& bar) {
  // The first marker found names the button. The two caddie markers differ only in the tag after
  // the id: a link while images can still be added, a plain span once they were.
  static const struct {
    const char* marker;
    const char* name;
  } kMarkers[] = {
      {"id=\"sortOrderLink\"", "sort"},
      {"id=\"derivativeSwitchLink\"", "size"},
      {"act=down_box", "download"},
      {"action=remove_from_favorites", "favorites"},
      {"id=\"cmdCaddie\"><a", "caddie"},
      {"id=\"cmdCaddie\"><span", "caddie-added"},
      {"{'Edit album'", "edit"},
      {"{'slideshow'", "slideshow"},
      {"href=\"#search_rules\"", "rules"},
      {"{'return to normal view mode'", "return"},
      {"{'display a calendar by posted date'", "posted"},
      {"{'display a calendar by creation date'", "created"},
      {"{'show tags by letter'", "letters"},
      {"{'show the tag cloud'", "cloud"},
  };
  std::vector<std::string> names;
  size_t at = bar.find("<li");
  while (at != std::string::npos) {
    // Searching from at + 3 steps over the "<li" just found. For the last button next is npos,
    // which as a length takes the rest of the bar.
    const size_t next = bar.find("<li", at + 3);
    const std::string button = bar.substr(at, next == std::string::npos ? next : next - at);
    // A button no marker matches stays in the list as "?", so an unexpected button fails the
    // comparison instead of going unnoticed.
    std::string name = "?";
    for (const auto& m : kMarkers) {
      if (button.find(m.marker) != std::string::npos) {
        name = m.name;
        break;
      }
    }
    names.push_back(name);
    at = next;
  }
  return names;
}

// The href of the link whose attributes (after its href) hold `marker`.
std::string href_of(const std::string& html, const std::string& marker) {
  // Searches backwards from the marker to the nearest href before it, so the marker must stand
  // after the href of its own link; otherwise an earlier link's address is returned. The failure
  // texts hold a "<" and say what was not found, which shows up in the failed comparison.
  const size_t at = html.find(marker);
  if (at == std::string::npos) return "<no " + marker + ">";
  size_t href = html.rfind("href=\"", at);
  if (href == std::string::npos) return "<no link>";
  // Steps over the six characters of href=" to the first character of the address.
  href += 6;
  return html.substr(href, html.find('"', href) - href);
}

// Which sort entries are marked, and the links of the others.
struct SortBox {
  std::vector<int> marked;
  std::vector<std::string> links;
};

// An entry's position in the box is its sort code, from 0 for the default to 10. The scan runs to
// the end of the text it gets, so callers pass the sort box alone.
SortBox read_sort_box(const std::string& box) {
  SortBox out;
  const std::string entry = "<div class=\"switchEntry\">";
  size_t at = box.find(entry);
  int i = 0;
  while (at != std::string::npos) {
    const size_t next = box.find(entry, at + 1);
    const std::string one = box.substr(at, next == std::string::npos ? next : next - at);
    if (one.find("visibility:visible") != std::string::npos) {
      out.marked.push_back(i);
      // The order in use is shown as text; a link on it would offer the choice already made.
      EXPECT_EQ(one.find("<a "), std::string::npos) << one;
    } else {
      out.links.push_back(href_of(one, "\">{'"));
    }
    at = next;
    ++i;
  }
  // Guards the numbering: with an entry more or less, positions would no longer match the codes
  // the tests expect.
  EXPECT_EQ(i, 11);
  return out;
}

class IndexActionBarTest : public SitePageFixture {
 protected:
  // The output starts as "stale" to prove that the builder replaces the text instead of appending
  // to it: the bar has to begin at position 0. start_id is the image the slideshow starts from; an
  // empty one stands for a listing without images.
  std::string bar(const std::string& start_id, const IndexQuery& q) {
    std::string out = "stale";
    thumbnail_view().build_category_actions(&out, start_id, q, 0);
    EXPECT_EQ(out.rfind("<ul class=\"categoryActions\">", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 5), "</ul>");
    return out;
  }
};

IndexQuery query() { return gallery::IndexQuery_init(); }

// With no field set the link falls back to home=1. A category follows favorites but does not
// replace it, and recent_pics is a flag, so "yes" is written as 1. In free text each UTF-8 byte is
// encoded by itself: the two bytes of the accented letter become %C3%A9.
TEST_F(IndexActionBarTest, ViewLinks) {
  struct Case {
    const char* field;
    const char* value;
    const char* category;
    const char* link;
  } cases[] = {
      {"", "", "", "./index.html?home=1"},
      {"", "", "5", "./index.html?category=5"},
      {"favorites", "1", "5", "./index.html?favorites=1&category=5"},
      {"most_visited", "1", "", "./index.html?most_visited=1"},
      {"recent_pics", "yes", "", "./index.html?recent_pics=1"},
      {"no_tag", "1", "", "./index.html?no_tag=1"},
      {"list", "3,4", "", "./index.html?list=3,4"},
      {"tags", "7", "", "./index.html?tags=7"},
      {"gps", "1", "", "./index.html?gps=1"},
      {"search", "q", "", "./index.html?search=q"},
      {"q", "R&D caf\xC3\xA9", "", "./index.html?q=R%26D%20caf%C3%A9"},
      // Values are URL components, whatever the query held.
      {"search", "\"><x>", "", "./index.html?search=%22%3E%3Cx%3E"},
  };
  for (const Case& c : cases) {
    IndexQuery q = query();
    // As a std::string the name is compared by its content; == on two char pointers would compare
    // addresses.
    const std::string field = c.field;
    if (field == "favorites") q.favorites = c.value;
    if (field == "most_visited") q.most_visited = c.value;
    if (field == "recent_pics") q.recent_pics = c.value;
    if (field == "no_tag") q.no_tag = c.value;
    if (field == "list") q.list = c.value;
    if (field == "tags") q.tags = c.value;
    if (field == "gps") q.gps = c.value;
    if (field == "search") q.search = c.value;
    if (field == "q") q.q = c.value;
    q.category = c.category;
    std::string out;
    EXPECT_EQ(*gallery::build_view_link(&out, q), c.link) << c.field << " " << c.value;
  }
  // A position wins over the other fields: list is set as well, yet it does not appear in the
  // link.
  IndexQuery gps = query();
  gps.longitude = "116.5";
  gps.latitude = "-39";
  gps.list = "3";
  std::string out;
  EXPECT_EQ(*gallery::build_view_link(&out, gps), "./index.html?longitude=116.5&latitude=-39");
}

TEST_F(IndexActionBarTest, AlbumView) {
  gallery::gallery_state().sort_code = "";
  gallery::gallery_state().display = "thumb";
  IndexQuery q = query();
  q.category = "5";
  const std::string html = bar("812", q);
  EXPECT_EQ(buttons(html), (std::vector<std::string>{"sort", "size", "caddie", "download", "edit",
                                                     "slideshow", "posted", "created"}));
  // Cuts the text off where the size switch begins, so that only the sort box is read.
  const size_t sort_at = html.find("id=\"sortOrderBox\"");
  const SortBox box =
      read_sort_box(html.substr(sort_at, html.find("derivativeSwitchLink") - sort_at));
  // An empty sort code marks entry 0. The other ten are links, so links[0] carries order 1 and
  // links[9] order 10.
  EXPECT_EQ(box.marked, std::vector<int>{0});
  ASSERT_EQ(box.links.size(), 10u);
  EXPECT_EQ(box.links[0], "./index.html?category=5&amp;image_order=1");
  EXPECT_EQ(box.links[9], "./index.html?category=5&amp;image_order=10");

  const std::string sizes = html.substr(html.find("id=\"derivativeSwitchBox\""));
  EXPECT_EQ(href_of(sizes, "{'small'"), "./index.html?category=5&amp;display=small");
  EXPECT_NE(sizes.find("href=\"./index.html?category=5&amp;display=large\""), std::string::npos);
  EXPECT_NE(sizes.find("<span class=\"switchCheck\">&#10004;</span>{'thumb'|@translate}"),
            std::string::npos);

  EXPECT_EQ(href_of(html, "title=\"{'Edit album'"),
            "./admin.html?category=5&amp;page=album&amp;properties=1");
  EXPECT_EQ(href_of(html, "title=\"{'slideshow'"),
            "./picture.html?category=5&amp;slideshow=+play-true&amp;id=812");
  EXPECT_NE(html.find("href=\"./index.html?category=5&amp;posted_list=1\""), std::string::npos);
  EXPECT_NE(html.find("href=\"./index.html?category=5&amp;created_list=1\""), std::string::npos);
}

TEST_F(IndexActionBarTest, HomePage) {
  gallery::gallery_state().sort_code = "";
  // Without a start image and on no particular view, only the two calendar buttons remain.
  const std::string html = bar("", query());
  EXPECT_EQ(buttons(html), (std::vector<std::string>{"posted", "created"}));
  EXPECT_NE(html.find("href=\"./index.html?home=1&amp;posted_list=1\""), std::string::npos);

  // Browsing the start listing: its sort links carry the view query "1".
  std::string box;
  // The home bar has no sort button, so the box is built directly. The last argument goes into
  // each link as it is, right after the question mark.
  gallery::build_sort_order_box(&box, query(), "", "1");
  EXPECT_EQ(read_sort_box(box).links[0], "./index.html?1&amp;image_order=1");
}

TEST_F(IndexActionBarTest, SpecialViews) {
  gallery::gallery_state().sort_code = "";
  IndexQuery visited = query();
  visited.most_visited = "1";
  // The most visited view has a fixed order and no calendar, so the sort button and both calendar
  // buttons are missing even with a start image.
  EXPECT_EQ(buttons(bar("3", visited)),
            (std::vector<std::string>{"size", "caddie", "download", "slideshow"}));

  IndexQuery posted = query();
  posted.category = "5";
  posted.posted_list = "1";
  // The links take the period and calendar style from this raw query, not from the parsed fields.
  // Returning to the normal view drops them all, switching to the other calendar keeps cal=list
  // but drops the period, and a sort link keeps the period.
  posted.query = "category=5&posted_list=1&posted=2019-5&cal=list";
  const std::string html = bar("3", posted);
  EXPECT_EQ(buttons(html), (std::vector<std::string>{"sort", "size", "caddie", "download", "edit",
                                                     "slideshow", "return", "created"}));
  EXPECT_EQ(href_of(html, "title=\"{'return to normal view mode'"), "./index.html?category=5");
  EXPECT_EQ(href_of(html, "title=\"{'display a calendar by creation date'"),
            "./index.html?category=5&amp;created_list=1&amp;cal=list");
  EXPECT_NE(html.find("href=\"./index.html?category=5&amp;posted_list=1&amp;display=small\""),
            std::string::npos);
  EXPECT_NE(
      html.find(
          "href=\"./index.html?category=5&amp;posted=2019-5&amp;posted_list=1&amp;image_order=3\""),
      std::string::npos);

  // A month calendar without a chosen period shows no thumbnails, so the buttons that act on them
  // disappear although a start image is given.
  IndexQuery month = posted;
  month.query = "category=5&posted_list=1&cal=calendar";
  EXPECT_EQ(buttons(bar("3", month)),
            (std::vector<std::string>{"download", "edit", "return", "created"}));

  IndexQuery favorites = query();
  favorites.favorites = "1";
  // The add action in the query turns the caddie link into its "added" form. With an empty start
  // id, below, the caddie button is gone altogether, whatever the query says.
  favorites.query = "favorites=1&action=add_to_caddie";
  EXPECT_EQ(buttons(bar("3", favorites)),
            (std::vector<std::string>{"sort", "size", "favorites", "caddie-added", "download",
                                      "slideshow", "posted", "created"}));
  EXPECT_EQ(buttons(bar("", favorites)),
            (std::vector<std::string>{"download", "posted", "created"}));

  IndexQuery search = query();
  search.search = "q";
  EXPECT_EQ(buttons(bar("3", search)),
            (std::vector<std::string>{"sort", "size", "caddie", "download", "rules", "slideshow",
                                      "posted", "created"}));
}

// The page of all tags has a single button, which offers the display mode not in use: letters by
// default, the cloud once letters are shown.
TEST_F(IndexActionBarTest, TagPage) {
  IndexQuery tags = query();
  tags.tags = "all";
  EXPECT_EQ(buttons(bar("3", tags)), std::vector<std::string>{"letters"});
  tags.query = "tags=all&display_mode=letters";
  EXPECT_EQ(buttons(bar("3", tags)), std::vector<std::string>{"cloud"});
}

TEST_F(IndexActionBarTest, MarkedSortEntry) {
  // On the most visited view an empty or "0" code counts as 9, while a real choice such as 4 is
  // kept. Code 998 alone marks nothing, but requested as image_order it marks the default, even
  // over a stored code 7.
  struct Case {
    const char* code;
    const char* image_order;
    bool most_visited;
    std::vector<int> marked;
  } cases[] = {
      {"", "", false, {0}},
      {"0", "", false, {0}},
      {"3", "", false, {3}},
      {"10", "", false, {10}},
      {"", "", true, {9}},
      {"0", "", true, {9}},
      {"4", "", true, {4}},
      {"998", "", false, {}},
      {"998", "998", false, {0}},
      {"7", "998", false, {0}},
      // Only a decimal code of an entry marks it.
      {"11", "", false, {}},
      {"42", "", false, {}},
      {"-1", "", false, {}},
      {"5x", "", false, {}},
      {" 5", "", false, {}},
      {"05", "", false, {5}},
  };
  for (const Case& c : cases) {
    IndexQuery q = query();
    q.image_order = c.image_order;
    if (c.most_visited) q.most_visited = "1";
    std::string box;
    gallery::build_sort_order_box(&box, q, c.code, "category=2");
    const SortBox read = read_sort_box(box);
    EXPECT_EQ(read.marked, c.marked) << "code " << c.code << " order " << c.image_order;
    // An entry is either marked or a link, so the two counts add up to 11; with no valid code all
    // 11 are links.
    EXPECT_EQ(read.links.size(), 11 - c.marked.size());
  }
}

TEST_F(IndexActionBarTest, SizeSwitchMarksAndSetsTheBox) {
  struct Case {
    const char* display;
    const char* marked;
    float width, height;
  } cases[] = {
      {"small", "small", 240, 240},
      {"medium", "medium", 432, 324},
      {"large", "large", 576, 432},
      {"thumb", "thumb", 144, 144},
      {"other", "thumb", 144, 144},
      // "square" is offered as thumb but keeps its own box, so the pages
      // fetched while scrolling have the size of the first one.
      {"square", "thumb", 120, 120},
  };
  for (const Case& c : cases) {
    // Starts from another size, so a box left by the previous case cannot pass for the one this
    // call should set.
    thumbnail_view().set_derivative_size("large");
    std::string out;
    thumbnail_view().build_derivative_switch(&out, c.display, "./index.html?list=1");
    EXPECT_NE(out.find(std::string("<span class=\"switchCheck\">&#10004;</span>{'") + c.marked +
                       "'|@translate}"),
              std::string::npos)
        << c.display;
    // The marked size must not be offered as a link too. For "square" and "other" this means that
    // no link to thumb appears.
    EXPECT_EQ(out.find(std::string("display=") + c.marked + "\""), std::string::npos) << c.display;
    EXPECT_EQ(thumbnail_view().width, c.width) << c.display;
    EXPECT_EQ(thumbnail_view().height, c.height) << c.display;
  }
  // The whole bar sets the box of the gallery's display name too.
  gallery::gallery_state().display = "square";
  IndexQuery q = query();
  q.category = "5";
  // Called only for its effect on the shared thumbnail view. A height of 120 shows that "square"
  // was applied; falling back to thumb would give 144.
  bar("1", q);
  EXPECT_EQ(thumbnail_view().height, 120);
}

// Puts quotes and tags into a parsed field, the raw query and the start id, the three ways a
// request's text reaches the links.
TEST_F(IndexActionBarTest, QueryValuesStayInsideTheirAttributes) {
  IndexQuery q = query();
  q.category = "5";
  q.posted_list = "1\"><b>";
  q.query = "cal=\"><i>&posted=\"><u>";
  const std::string html = bar("x\"y", q);
  for (const char* raw : {"<b>", "<i>", "<u>", "x\"y"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  // The value is carried on in encoded form, not dropped: the quote becomes %22, the closing
  // bracket %3E and the opening one %3C.
  EXPECT_NE(html.find("&amp;cal=%22%3E%3Ci%3E"), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
