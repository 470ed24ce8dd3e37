// The album page (image order and properties) through the library's
// exports, on the listing gallery: Travel (1, images 1-250) > Italy (2) >
// Rome (3, images 251-260), and Home (4, empty).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/admin_library.h"
#include "support/reply_fields.h"

namespace gallery_test {
namespace {

// The checked radio of the image-order form and the marked option of each
// of the three key lists.
std::string checked_choice(const std::string& html) {
  // Relies on value standing directly before checked in the tag; the first such input on the page
  // wins.
  static const std::regex radio(R"re(value="(\w+)" checked="checked")re");
  std::smatch m;
  return std::regex_search(html, m, radio) ? m[1].str() : "";
}

std::vector<std::string> marked_keys(const std::string& html) {
  // The lazy group ends at the nearest closing tag, so each match covers one list. The dot does
  // not match line breaks, so a list must be served on a single line to be found.
  static const std::regex list(
      R"re(<select name="image_order\[\]" class="image-order"[^>]*>(.*?)</select>)re");
  static const std::regex selected(R"re(<option value="([^"]*)" selected="selected">)re");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), list); it != std::sregex_iterator();
       ++it) {
    // The copy has to be a named string, because the smatch keeps iterators into the text it
    // searched.
    const std::string options = (*it)[1];
    std::smatch m;
    // An empty string means the blank option is selected; the placeholder means no option is
    // marked at all.
    keys.push_back(std::regex_search(options, m, selected) ? m[1].str() : "<none>");
  }
  return keys;
}

std::string attribute(const std::string& html, const std::string& id, const std::string& name) {
  return attribute_of(html, id, name);
}

using AlbumPageTest = AdminLibraryTest;

TEST_F(AlbumPageTest, ImageOrderTabOfALargeAlbum) {
  const std::string html = admin_page("?page=album&category=1");
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(checked_choice(html), "default");
  EXPECT_EQ(marked_keys(html), (std::vector<std::string>{"", "", ""}));
  // 250 images: the first 20 ranked 20 to 210, twelve more pages to fetch.
  EXPECT_EQ(attribute(html, "rankThumbnails", "data-max-page"), "12");
  // The URL ends in an open idx parameter, to which the page number is appended.
  EXPECT_EQ(attribute(html, "rankThumbnails", "data-rank-url"),
            "./admin.html?page=rank&cat_id=1&idx=");
  const auto items = rank_items(html);
  // Fatal, since front and back on an empty vector are undefined.
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front(), std::make_pair(1, 20));
  // Ranks rise by ten from 20, so the twentieth image has 20 + 19 * 10 = 210.
  EXPECT_EQ(items.back(), std::make_pair(20, 210));
  EXPECT_NE(html.find("<ul class=\"thumbnails ui-sortable\">"), std::string::npos);
  EXPECT_NE(html.find("action=\"./admin.html?page=album&category=1&sort_order=1\""),
            std::string::npos);
  EXPECT_NE(html.find("class=\"meun-selected\"><a href=\"./admin.html?page=cat_list\""),
            std::string::npos);
}

TEST_F(AlbumPageTest, BreadcrumbOfTheOrderTabLinksTheOrderTabs) {
  const std::string html = admin_page("?page=album&category=3");
  // Links in this breadcrumb carry sort_order=1, so moving up to a parent's list stays with the
  // order tab.
  EXPECT_NE(html.find("<a href=\"./admin.html?page=cat_list&parent_id=1&sort_order=1\">Travel</a>"
                      " / <a href=\"./admin.html?page=cat_list&parent_id=2&sort_order=1\">Italy"
                      "</a> / Rome"),
            std::string::npos);
  // The value is the highest page index, counted from 0 with 20 images to a page. Ten images fill
  // one page and give 0, 250 fill thirteen and give 12, and an empty album gives -1.
  EXPECT_EQ(attribute(html, "rankThumbnails", "data-max-page"), "0");
  EXPECT_EQ(rank_items(html).size(), 10u);
  // An empty album: no list, and no page to fetch.
  const std::string empty = admin_page("?page=album&category=4");
  EXPECT_EQ(attribute(empty, "rankThumbnails", "data-max-page"), "-1");
  EXPECT_EQ(empty.find("ui-sortable"), std::string::npos);
}

TEST_F(AlbumPageTest, PropertiesTabOfASubAlbum) {
  const std::string html = admin_page("?page=album&category=3&properties=1");
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(attribute(html, "albumName", "value"), "Rome");
  // The parent is a JSON array holding one id string, with its quotes escaped to fit inside the
  // attribute.
  EXPECT_EQ(attribute(html, "albumParent", "data-value"), "[&quot;2&quot;]");
  EXPECT_EQ(attribute(html, "albumFacts", "data-parent"), "2");
  // Only the 300 characters from the links block on are searched, so the same words elsewhere on
  // the page cannot satisfy the checks. If the block were missing, substr would throw and fail the
  // test.
  const std::string facts = html.substr(html.find("id=\"albumLinks\">"), 300);
  // The expected text stops before the dates, which the test leaves open.
  EXPECT_NE(facts.find("This album contains 10 photos, added between "), std::string::npos)
      << facts;
  EXPECT_NE(facts.find("Numeric identifier : 3"), std::string::npos);
  EXPECT_NE(html.find("Delete album \"Rome\"."), std::string::npos);
  // Rome's ten images, 251 to 260, all count as orphans if the album goes.
  EXPECT_NE(html.find("delete album and the 10 orphan photos"), std::string::npos);
  EXPECT_NE(html.find("./admin.html?page=batch_manager&from=1&filter=album&album=3"),
            std::string::npos);
  EXPECT_NE(html.find("action=\"./admin.html?page=album&category=3&properties=1\""),
            std::string::npos);
  // The properties breadcrumb keeps "&properties=1".
  EXPECT_NE(html.find("parent_id=2&properties=1\">Italy</a> / Rome"), std::string::npos);
}

TEST_F(AlbumPageTest, PropertiesOfAnEmptyTopAlbumAndOfNoAlbum) {
  const std::string html = admin_page("?page=album&category=4&properties=1");
  EXPECT_NE(html.find("This album contains no photo.<br>Numeric identifier : 4"),
            std::string::npos);
  // A top-level album has parent 0, the same value the move page offers as its top level.
  EXPECT_EQ(attribute(html, "albumParent", "data-value"), "[&quot;0&quot;]");
  EXPECT_EQ(html.find("id=\"albumThumbnail\""), std::string::npos);
  // With no photos there is nothing to batch, so the link that Rome's page shows is left out here.
  EXPECT_EQ(html.find("filter=album&album=4"), std::string::npos);
  // Not an album id: the page of an empty record, and the text never
  // reaches the page.
  const std::string none = admin_page("?page=album&category=%22%3E%3Cx%3E&properties=0");
  // The category decodes to a quote, a bracket and a made-up tag. properties=0 still opens the
  // properties tab, as the next check on its text shows.
  EXPECT_EQ(none.find("<x>"), std::string::npos);
  EXPECT_NE(none.find("This album contains no photo."), std::string::npos);
  EXPECT_EQ(attribute(none, "albumName", "value"), "");
}

using AlbumRowsPageTest = AdminRowsTest;

TEST_F(AlbumRowsPageTest, StoredOrderChecksItsChoiceAndKeys) {
  // One album for each case: two keys chosen by the user, the rank order, and a key whose case
  // differs from the offered ones.
  open_gallery_with(
      "update _categories set image_order = 'date_creation DESC,name ASC' where id = 3;"
      "update _categories set image_order = 'rank asc' where id = 1;"
      "update _categories set image_order = 'file asc' where id = 4;");
  std::string html = admin_page("?page=album&category=3");
  EXPECT_EQ(checked_choice(html), "user_define");
  EXPECT_EQ(marked_keys(html), (std::vector<std::string>{"date_creation DESC", "name ASC", ""}));
  html = admin_page("?page=album&category=1");
  // The rank order has a radio of its own, yet its key is also marked in the first list.
  EXPECT_EQ(checked_choice(html), "rank");
  EXPECT_EQ(marked_keys(html), (std::vector<std::string>{"rank asc", "", ""}));
  // Keys are compared whole and case-sensitively.
  html = admin_page("?page=album&category=4");
  EXPECT_EQ(checked_choice(html), "user_define");
  // No option equals the stored lower-case key, so the first list has no mark, while the two
  // unused lists stay on their blank option.
  EXPECT_EQ(marked_keys(html), (std::vector<std::string>{"<none>", "", ""}));
}

TEST_F(AlbumRowsPageTest, RepresentativeShowsAsPictureOrVideo) {
  // Image 9 is a video and 251 a picture, so the two albums cover both kinds of representative.
  open_gallery_with(
      "update _categories set representative_picture_id = 9, dir = '/media/travel' where id = 1;"
      "update _categories set representative_picture_id = 251, name = 'R\"o<m>e',"
      " comment = '<i>old</i>' where id = 3;");
  std::string html = admin_page("?page=album&category=1&properties=1");
  // Image 9 is a video of 3725 seconds.
  EXPECT_NE(html.find("<div class=\"rep-image\" style=\"display:none;\">"), std::string::npos);
  // Both blocks are in the page and the unused one is hidden by its style. The space before the
  // bracket is where that style would stand.
  EXPECT_NE(html.find("<div class=\"rep-video\" >"), std::string::npos);
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5.
  EXPECT_NE(html.find("<span class=\"duration\">01:02:05</span>"), std::string::npos);
  // A video opens through the box page, while the picture below links to its photo page.
  EXPECT_NE(html.find("./admin.html?page=box&id=9"), std::string::npos);
  EXPECT_EQ(attribute(html, "albumFacts", "data-photo"), "9");
  // The album's directory is added to the facts after a comma.
  EXPECT_NE(html.find(", /media/travel</p>"), std::string::npos);

  html = admin_page("?page=album&category=3&properties=1");
  EXPECT_NE(html.find("<div class=\"rep-video\" style=\"display:none;\">"), std::string::npos);
  // A picture leaves the duration element in place but empty.
  EXPECT_NE(html.find("<span class=\"duration\"></span>"), std::string::npos);
  EXPECT_NE(html.find("./admin.html?page=photo&photo=251"), std::string::npos);
  // Stored names and comments are escaped where they are shown.
  EXPECT_EQ(attribute(html, "albumName", "value"), "R&quot;o&lt;m&gt;e");
  EXPECT_NE(html.find("&lt;i&gt;old&lt;/i&gt;</textarea>"), std::string::npos);
  EXPECT_EQ(html.find("<m>"), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
