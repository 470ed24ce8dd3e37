// The picture page itself (position, arrows, buttons, title line and the
// values taken from the request) through the library's exports, on the
// listing gallery of support/listing_library.h.
#include "site/picture/picture_render.h"

#include <gtest/gtest.h>

#include <string>

#include "support/listing_library.h"
#include "support/picture_library.h"

namespace gallery_test {
namespace {

class PictureRenderTest : public PictureLibraryTest {};

bool hides(const std::string& html, const char* link_class) {
  const size_t at = html.find(std::string("class=\"") + link_class);
  if (at == std::string::npos) return false;
  const size_t end = html.find('>', at);
  return html.substr(at, end - at).find("style=\"display:none;\"") != std::string::npos;
}

// Position, arrows and the viewer list at the first, a middle and the last
// image of a listing, in a listing of one, and for an id outside the list.
TEST_F(PictureRenderTest, PositionAndArrowsFollowTheListing) {
  struct Case {
    const char* listing;
    int id;
    const char* photo;
    const char* init;
    bool previous_hidden;
    bool next_hidden;
    int items;
  };
  const Case cases[] = {
      {"category=3", 251, "1 / 10", "0", true, false, 10},
      {"category=3", 255, "5 / 10", "4", false, false, 10},
      {"category=3", 260, "10 / 10", "9", false, true, 10},
      {"list=5", 5, "1 / 1", "0", true, true, 1},
      {"category=3", 7, "11 / 10", "10", false, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listing) + " id " + std::to_string(c.id));
    listing(c.listing);
    const LoadedLibrary::Reply reply =
        picture(std::string(c.listing) + "&id=" + std::to_string(c.id));
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.type, "text/html");
    const std::string& html = reply.body;
    EXPECT_NE(html.find(std::string(">") + c.photo + "</span>"), std::string::npos);
    EXPECT_EQ(attribute_of(html, "theImage", "id"), "theImage");
    EXPECT_NE(html.find(std::string("data-init=\"") + c.init + "\""), std::string::npos);
    EXPECT_EQ(hides(html, "previous"), c.previous_hidden);
    EXPECT_EQ(hides(html, "next"), c.next_hidden);
    EXPECT_NE(html.find("class=\"previous"), std::string::npos);
    // Every item of a short listing is in the viewer, in list order.
    size_t count = 0;
    for (size_t at = html.find("id=\"box_"); at != std::string::npos;
         at = html.find("id=\"box_", at + 1))
      ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.items));
    EXPECT_EQ(html.find("{$"), std::string::npos);
    EXPECT_EQ(html.find("|@translate}"), std::string::npos);
    EXPECT_EQ(html.find("g='"), std::string::npos);
  }
}

// The buttons of the page: seven in an album, six without one.
TEST_F(PictureRenderTest, ButtonBarAndItsRepresentativeButton) {
  listing("category=3");
  const std::string album = picture("category=3&id=255").body;
  for (const char* span : {"cmdslideshow", "cmdMetadata", "cmddownload", "cmdfavorite",
                           "cmdSetRepresentative", "cmdedit", "cmdCaddie"})
    EXPECT_NE(album.find(std::string("<span id=\"") + span + "\" >"), std::string::npos) << span;
  // 255 is a favorite of the account user: its button removes.
  EXPECT_NE(album.find("data-action=\"remove_favorites\""), std::string::npos);
  EXPECT_NE(album.find("data-category=\"3\""), std::string::npos);

  listing("favorites=1");
  const std::string favorites = picture("favorites=1&id=3").body;
  EXPECT_EQ(favorites.find("cmdSetRepresentative"), std::string::npos);
  EXPECT_NE(favorites.find("<span id=\"cmdCaddie\" >"), std::string::npos);
  EXPECT_NE(favorites.find("data-category=\"\""), std::string::npos);
}

// The page's values that come from the request reach it only in a safe
// form: the slideshow as its one known value, the album as an id.
TEST_F(PictureRenderTest, RequestValuesReachThePageOnlyInSafeForm) {
  listing("category=3");
  struct Case {
    const char* query;
    const char* slideshow;
    const char* category;
  };
  const Case cases[] = {
      {"category=3&slideshow=+play-true&id=251", "+play-true", "3"},
      {"category=3&slideshow=%22%3E%3Cscript%3E&id=251", "", "3"},
      {"category=3&slideshow=\"><script>alert(1)</script>&id=251", "", "3"},
      {"category=3\"><b>x</b>&id=251", "", ""},
      {"category=3x&id=251", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string html = picture(c.query).body;
    EXPECT_NE(html.find(std::string("data-slideshow=\"") + c.slideshow + "\""), std::string::npos);
    EXPECT_NE(html.find(std::string("data-category=\"") + c.category + "\""), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<b>x"), std::string::npos);
  }
  // An empty id= reads as "0": not in the list, so the position after it.
  EXPECT_NE(picture("category=3&id=").body.find(">11 / 10</span>"), std::string::npos);
}

// The title line is the listing's breadcrumb without a count badge, and
// the page names the gallery's title escaped.
TEST_F(PictureRenderTest, TitleLineHasNoBadge) {
  listing("category=3");
  const std::string html = picture("category=3&id=255").body;
  const size_t title = html.find("id=\"titleh2\"");
  ASSERT_NE(title, std::string::npos);
  const std::string line = html.substr(title, html.find("</h2>", title) - title);
  EXPECT_NE(line.find("Rome"), std::string::npos) << line;
  EXPECT_NE(line.find("Italy"), std::string::npos) << line;
  EXPECT_EQ(line.find("nb_items"), std::string::npos) << line;
}

// The position is that of the listing the page's own address names, even
// when the kept listing of another view holds the image too; after the end
// of the kept list when the address's listing does not hold it.
TEST_F(PictureRenderTest, PositionIsInTheCurrentList) {
  listing("favorites=1");
  EXPECT_NE(picture("category=3&id=255").body.find(">5 / 10</span>"), std::string::npos);
  EXPECT_NE(picture("favorites=1&id=255").body.find(">3 / 3</span>"), std::string::npos);
  EXPECT_NE(picture("category=3&id=256").body.find(">6 / 10</span>"), std::string::npos);
  listing("favorites=1");
  EXPECT_NE(picture("category=3&id=7").body.find(">4 / 3</span>"), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
