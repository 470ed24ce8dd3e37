/*
 * Checks the grid of album tiles: which albums get a tile in each view, what the tile says, and
 * how its cover is sized. One test compares the complete HTML; most others reduce the grid to
 * short strings with tiles(), so they don't depend on the surrounding markup. Album records are
 * passed in directly, while cover images are rows in the fixture's database, looked up by the id
 * an album names as its representative picture.
 */
#include "site/album_thumbnails.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/site_page_fixture.h"
#include "support/text_search.h"

namespace gallery_test {
namespace {

using gallery::CategoryRecord;

constexpr char kOpen[] =
    " <div class=\"module-center\" ><ul class=\"small-block-grid-1 medium-block-grid-2 "
    "large-block-grid-3 items\" style=\"visibility: visible;\">";

// An empty cover means that the album names no representative picture. Sub-album sums aren't
// computed here; tests that need them set the fields themselves.
CategoryRecord album(const std::string& id, const std::string& name, const std::string& path,
                     int images, const std::string& cover = "") {
  CategoryRecord a;
  a.id = id;
  a.name = name;
  a.uppercats = path;
  a.image_count = images;
  a.representative_picture_id = cover;
  return a;
}

// The tiles of a grid, each as "id:name|count text", "+" marking a tile with
// an image.
std::vector<std::string> tiles(const std::string& html) {
  // The class attribute is left open on purpose, so the search finds tiles with and without the
  // extra class for a missing image.
  const std::string tile = "<section class=\"item album-tile";
  std::vector<std::string> out;
  for (size_t at = html.find(tile); at != std::string::npos; at = html.find(tile, at + 1)) {
    // 17 is the length of " album-tile-empty", compared at the place where the class list goes on
    // after the common part.
    const bool plain = html.compare(at + tile.size(), 17, " album-tile-empty") == 0;
    const size_t name = html.find("<span class=\"album-name\"", at);
    // Each piece is searched from the start of its own tile. The count text keeps its line break,
    // so a result reads like "+1:Covered|1 photo".
    out.push_back(std::string(plain ? "" : "+") + text_between(html, at, "category=", "\"") + ":" +
                  text_between(html, name, "\">", "</span>") + "|" +
                  text_between(html, at, "<span class=\"album-count\">", "</span></span>"));
  }
  return out;
}

class AlbumThumbnailsTest : public SitePageDbFixture {
 protected:
  void add_cover(int64_t id, int width, int height) {
    TestImage image;
    image.id = id;
    image.width = width;
    image.height = height;
    // The id is part of the file name, so every cover has a path of its own; image 11 becomes
    // c11.jpg.
    image.path = "/_upload/2024/c" + std::to_string(id) + ".jpg";
    add_image(image);
  }

  std::string build(const std::string& mode, const std::string& ids,
                    const std::vector<CategoryRecord>& albums) {
    // The old content has to be gone afterwards, including when there are no tiles and the result
    // is empty.
    std::string out = "stale";
    gallery::build_album_thumbnails(&out, mode, ids, albums);
    return out;
  }
};

TEST_F(AlbumThumbnailsTest, OneTileWithItsImage) {
  // The long side is brought down to 240, a factor of 0.08, which turns 2000 into 160. The stored
  // path under /_upload appears in the tile as one under public/_data.
  add_cover(11, 3000, 2000);
  CategoryRecord a = album("4", "Sea & \"Sun\" {$id}", "4", 3, "11");
  a.subalbum_count = 2;
  a.subalbum_image_count = 12;
  const std::string name = "Sea &amp; &quot;Sun&quot; &#123;$id}";
  EXPECT_EQ(build("", "", {a}),
            std::string(kOpen) +
                "<li>\r\n"
                "  <section class=\"item album-tile\">\r\n"
                "    <a class=\"item-link\" href=\"./index.html?category=4\" title=\"display this "
                "album\">\r\n"
                "      <span class=\"album-cover\"><img src=\"public/_data/2024/c11.jpg\" alt=\"" +
                name +
                "\" style=\"max-width:240px; max-height:160px;\"></span>\r\n"
                "      <span class=\"album-text\"><span class=\"album-name\" title=\"" +
                name + "\">" + name +
                "</span><span class=\"album-count\">3 photos<br/>12 photos in 2 "
                "sub-albums</span></span>\r\n"
                "    </a>\r\n"
                "  </section>\r\n"
                "</li></ul></div>");
}

TEST_F(AlbumThumbnailsTest, CountTexts) {
  // Five albums go in and three tiles come out: 5 and 6 have no photos of their own or below.
  // Album 2 stays because of the 5 photos below it, and its text begins with the line break since
  // the part for its own photos is empty.
  std::vector<CategoryRecord> albums = {
      album("1", "Own and below", "1", 1), album("2", "Only below", "2", 0),
      album("3", "One below", "3", 4), album("5", "Nothing", "5", 0), album("6", "Alone", "6", 0)};
  albums[0].subalbum_count = 3;
  albums[0].subalbum_image_count = 5;
  albums[1].subalbum_count = 2;
  albums[1].subalbum_image_count = 5;
  albums[2].subalbum_count = 1;
  albums[2].subalbum_image_count = 1;
  // Sub-albums without images: still no image anywhere below.
  albums[3].subalbum_count = 2;
  EXPECT_EQ(tiles(build("", "", albums)),
            (std::vector<std::string>{"1:Own and below|1 photo<br/>5 photos in 3 sub-albums",
                                      "2:Only below|<br/>5 photos in 2 sub-albums",
                                      "3:One below|4 photos<br/>1 photo in 1 sub-album"}));
  // With no tile left, the frame around the grid is dropped as well.
  EXPECT_EQ(build("", "", {album("5", "Nothing", "5", 0)}), "");
  EXPECT_EQ(build("", "", {}), "");
}

TEST_F(AlbumThumbnailsTest, RepresentativeFittedIntoTheTile) {
  // The longer side is limited to 240 and the other follows in proportion: 1000x3000 becomes
  // 80x240. Smaller images aren't enlarged, so 200x100 stays. Sides of zero have to pass through
  // without upsetting the scaling.
  struct Case {
    int width, height;
    const char* style;
  } cases[] = {
      {3000, 2000, "max-width:240px; max-height:160px;"},
      {1000, 3000, "max-width:80px; max-height:240px;"},
      {200, 100, "max-width:200px; max-height:100px;"},
      {240, 100, "max-width:240px; max-height:100px;"},
      {0, 0, "max-width:0px; max-height:0px;"},
      {300, 0, "max-width:240px; max-height:0px;"},
  };
  int64_t id = 20;
  for (const Case& c : cases) {
    // The id is raised before use, so each case has its own image row, from 21 on, and the album
    // below names the row just added.
    add_cover(++id, c.width, c.height);
    const std::string html = build("", "", {album("1", "A", "1", 1, std::to_string(id))});
    EXPECT_NE(html.find(c.style), std::string::npos) << c.width << "x" << c.height << html;
  }
}

TEST_F(AlbumThumbnailsTest, AlbumWithoutItsImageGetsThePlainTile) {
  add_cover(11, 100, 100);
  // Image 99 has no row and album 3 names no image. Both still get a tile with name and count,
  // just without the picture.
  const std::vector<CategoryRecord> albums = {album("1", "Covered", "1", 1, "11"),
                                              album("2", "Deleted cover", "2", 1, "99"),
                                              album("3", "No cover", "3", 1)};
  EXPECT_EQ(tiles(build("", "", albums)),
            (std::vector<std::string>{"+1:Covered|1 photo", "2:Deleted cover|1 photo",
                                      "3:No cover|1 photo"}));
}

TEST_F(AlbumThumbnailsTest, SelectionOfTheThreeViews) {
  const std::vector<CategoryRecord> albums = {
      album("2", "Travel", "2", 1),   album("5", "Italy", "2,5", 1),
      album("9", "Rome", "2,5,9", 1), album("7", "Milan", "2,5,7", 1),
      album("3", "Home", "3", 1),
  };
  // Home page: the top-level albums.
  EXPECT_EQ(tiles(build("", "", albums)),
            (std::vector<std::string>{"2:Travel|1 photo", "3:Home|1 photo"}));
  // An album's page: its direct sub-albums.
  EXPECT_EQ(tiles(build("", "5", albums)),
            (std::vector<std::string>{"9:Rome|1 photo", "7:Milan|1 photo"}));
  // Rome and Milan are two levels below album 2 and so are left out.
  EXPECT_EQ(tiles(build("", "2", albums)), (std::vector<std::string>{"5:Italy|1 photo"}));
  EXPECT_EQ(build("", "9", albums), "");
  // Recent albums: in the order given, named by their paths.
  EXPECT_EQ(tiles(build("recent_cats", "9,,3,42,9", albums)),
            (std::vector<std::string>{"9:Travel/Italy/Rome|1 photo", "3:Home|1 photo",
                                      "9:Travel/Italy/Rome|1 photo"}));
  // Without ids this view falls back to the top-level albums, named without paths.
  EXPECT_EQ(tiles(build("recent_cats", "", albums)),
            (std::vector<std::string>{"2:Travel|1 photo", "3:Home|1 photo"}));
}

TEST_F(AlbumThumbnailsTest, NewBadgeForAWeek) {
  const std::string badge = "<span class=\"albSymbol\"";
  CategoryRecord a = album("1", "A", "1", 1);
  a.date_available = kFixedNow - 6 * 86400;
  // The badge has to follow a closing span directly, so its place is checked along with its
  // presence.
  EXPECT_NE(build("", "", {a}).find("</span>" + badge), std::string::npos);
  a.date_available = kFixedNow - 8 * 86400;
  EXPECT_EQ(build("", "", {a}).find(badge), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
