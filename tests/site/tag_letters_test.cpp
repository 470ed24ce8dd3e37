// The tag index: initials (Latin, Chinese by their reading, accented,
// digits, characters beyond the Basic Multilingual Plane), the letter boxes
// and the cloud, and the page through the exports on the shared test media.
#include "site/tag_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/listing_library.h"
#include "support/media_library.h"
#include "support/site_page_fixture.h"
#include "support/text_search.h"

namespace gallery_test {
namespace {

using gallery::TagRecord;

TagRecord tag(const char* id, const char* name, int nb) {
  TagRecord t;
  t.id = id;
  t.name = name;
  t.nb = nb;
  return t;
}

TEST(TagInitial, FirstCharacterOrTheInitialOfItsReading) {
  struct Case {
    const char* name;
    const char* initial;
  };
  // clang-format off
  const Case cases[] = {
      {"apple", "A"},
      {"Apple", "A"},
      {"北京", "B"},          // běi
      {"红色", "H"},          // hóng
      {"Évasion", "É"},       // its own UTF-8 text, not made upper case
      {"été", "é"},
      {"2023", "2"},
      {"#hash", "#"},
      {"", ""},
      {"😀 smile", "😀"},     // a whole code point beyond the BMP
      {"Ωmega", "Ω"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(gallery::tag_initial(c.name), c.initial) << c.name;
}

class TagLettersTest : public SitePageFixture {};

TEST_F(TagLettersTest, LettersGroupTagsByInitialInByteOrder) {
  // The tag list as the cache holds it, by name.
  const std::vector<TagRecord> tags = {
      tag("7", "", 1),
      tag("1", "2023", 3),
      tag("2", "Beach", 2),
      tag("3", "apple", 1),
      tag("4", "Apricot", 0),
      tag("5", "Évasion", 0),
      tag("6", "<b>bold</b>", 1),
      tag("8", "北京", 2),
      tag("9", "布", 1),
  };
  const std::string html = gallery::build_tag_letters("tags=all&display_mode=letters", tags);
  EXPECT_EQ(letter_box_titles(html), (std::vector<std::string>{"", "2", "&lt;", "A", "B", "É"}));
  // Within a box the list's order stands: Beach, then the ideographs of B.
  const size_t b_box = html.find(">B</h3>");
  ASSERT_NE(b_box, std::string::npos);
  const size_t beach = html.find(">Beach</a>", b_box);
  const size_t beijing = html.find(">北京</a>", b_box);
  const size_t bu = html.find(">布</a>", b_box);
  EXPECT_LT(beach, beijing);
  EXPECT_LT(beijing, bu);
  // A tag without images is plain text; the others link to their listing
  // with their count.
  EXPECT_NE(html.find("<span class=\"tag-without-images\">Apricot</span></td>"
                      "<td class=\"letter-box-count\">0 photo</td>"),
            std::string::npos);
  EXPECT_EQ(html.find("tags=4\""), std::string::npos);
  EXPECT_NE(html.find("<a href=\"./index.html?tags=1\">2023</a></td><td class=\"letter-box-count\">"
                      "3 photos</td>"),
            std::string::npos)
      << html;
  // Names are text.
  EXPECT_NE(html.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("fullTagCloud"), std::string::npos);
}

TEST_F(TagLettersTest, CloudIsTheDefaultAndKeepsTheListOrder) {
  const std::vector<TagRecord> tags = {tag("2", "Beach", 2), tag("4", "Évasion", 0),
                                       tag("8", "北京", 1)};
  for (const char* query : {"tags=all", "tags=all&display_mode=LETTERS", "display_mode=cloud"}) {
    SCOPED_TRACE(query);
    const std::string html = gallery::build_tag_letters(query, tags);
    EXPECT_EQ(html.rfind(" <div id=\"fullTagCloud\">", 0), 0u);
    EXPECT_EQ(html.substr(html.size() - 6), "</div>");
    const size_t beach = html.find(">Beach</a>");
    const size_t evasion = html.find(">Évasion</span>");
    const size_t beijing = html.find(">北京</a>");
    ASSERT_NE(beach, std::string::npos);
    ASSERT_NE(evasion, std::string::npos);
    ASSERT_NE(beijing, std::string::npos);
    EXPECT_LT(beach, evasion);
    EXPECT_LT(evasion, beijing);
    EXPECT_NE(html.find("href=\"./index.html?tags=8\" title=\"1 photo\""), std::string::npos)
        << html;
  }
  // No tags: the empty cloud, and no boxes.
  EXPECT_EQ(gallery::build_tag_letters("tags=all", {}), " <div id=\"fullTagCloud\"></div>");
  EXPECT_EQ(gallery::build_tag_letters("display_mode=letters", {}), "");
}

class TagIndexPageTest : public MediaLibraryTest {};

TEST_F(TagIndexPageTest, LettersAndCloudOfTheTestMedia) {
  const std::string letters = page("/index.html?tags=all&display_mode=letters");
  EXPECT_EQ(letter_box_titles(letters), (std::vector<std::string>{"2", "B", "H", "R", "É"}));
  // Latin and Chinese names share their initial's box, in the name order
  // of the tag list (bytes: Latin first).
  const size_t b_box = letters.find(">B</h3>");
  const size_t h_box = letters.find(">H</h3>");
  EXPECT_LT(letters.find(">Beach</a>", b_box), letters.find(">北京</a>", b_box));
  EXPECT_LT(letters.find(">北京</a>", b_box), h_box);
  EXPECT_LT(letters.find(">harbour</a>", h_box), letters.find(">红色</a>", h_box));
  EXPECT_NE(letters.find(">R&amp;D</a>"), std::string::npos);
  EXPECT_NE(letters.find("<span class=\"tag-without-images\">Évasion</span>"), std::string::npos);
  EXPECT_NE(letters.find("./index.html?tags=" + std::to_string(tag_id("beijing")) +
                         "\">北京</a>"
                         "</td><td class=\"letter-box-count\">2 photos</td>"),
            std::string::npos);
  // The action bar offers the cloud; the title names the tags.
  EXPECT_NE(letters.find("class=\"action-button\" href=\"./index.html?tags=all\""),
            std::string::npos);
  EXPECT_EQ(letters.find("{$"), std::string::npos);
  EXPECT_EQ(letters.find("|@translate}"), std::string::npos);

  const std::string cloud = page("/index.html?tags=all");
  EXPECT_NE(cloud.find("<div id=\"fullTagCloud\">"), std::string::npos);
  EXPECT_NE(
      cloud.find("class=\"action-button\" href=\"./index.html?tags=all&amp;display_mode=letters"),
      std::string::npos);
  EXPECT_TRUE(letter_box_titles(cloud).empty());
  // tags=all wins over another listing parameter; gps=1 over tags=all.
  EXPECT_NE(page("/index.html?tags=all&category=1").find("fullTagCloud"), std::string::npos);
  EXPECT_EQ(page("/index.html?tags=all&gps=1").find("fullTagCloud"), std::string::npos);

  // A tag's link lists its images.
  const std::string listing = page("/index.html?tags=" + std::to_string(tag_id("beijing")));
  EXPECT_EQ(sorted(picture_ids(listing)), ids_of({"jpeg_large", "png"}));
}

}  // namespace
}  // namespace gallery_test
