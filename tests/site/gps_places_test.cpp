// The GPS places: cells by the floor of both coordinates, their
// representative image, count and links, the refresh of a cell's image,
// and the page through the exports on the test media's GPS JPEGs (one in
// each hemisphere).
#include "site/gps_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/listing_library.h"
#include "support/media_library.h"
#include "support/site_page_fixture.h"
#include "support/text_search.h"

namespace gallery_test {
namespace {

// The text of the row of the cell at (longitude, latitude).
std::string row_of(const std::string& html, const std::string& longitude,
                   const std::string& latitude) {
  const std::string start = "<tr class=\"gps-place\"";
  const std::string marker =
      "data-longitude=\"" + longitude + "\" data-latitude=\"" + latitude + "\"";
  for (size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    const size_t end = html.find("</tr>", at);
    const std::string row = html.substr(at, end - at);
    if (row.find(marker) != std::string::npos) return row;
  }
  return "";
}

class GpsPlacesTest : public SitePageDbFixture {
 protected:
  void add_place(int64_t id, double longitude, double latitude) {
    TestImage image;
    image.id = id;
    image.path = "/_upload/Photos-1/img" + std::to_string(id) + ".jpg";
    image.longitude = longitude;
    image.latitude = latitude;
    add_image(image);
  }
};

TEST_F(GpsPlacesTest, CellsAreTheFloorOfBothCoordinates) {
  add_place(1, 12.9, 47.2);
  add_place(2, 12.1, 47.9);
  add_place(3, -0.5, 51.5);  // west of Greenwich, longitude not above 0
  add_place(4, 0, 0);        // no position
  add_place(5, -73.9, -40.7);
  const std::string html = gallery::build_gps_places("");
  EXPECT_EQ(letter_box_titles(html), (std::vector<std::string>{"-74, -41", "-1, 51", "12, 47"}));
  // Two images: the smallest id stands for the cell, the plural count.
  const std::string cell = row_of(html, "12", "47");
  EXPECT_NE(cell.find("data-currid=\"1\""), std::string::npos) << cell;
  EXPECT_NE(cell.find("href=\"./index.html?longitude=12&amp;latitude=47\""), std::string::npos);
  EXPECT_NE(cell.find("src=\"public/_data/Photos-1/img1.jpg\""), std::string::npos) << cell;
  EXPECT_NE(cell.find(">2 photos</td>"), std::string::npos);
  const std::string south_west = row_of(html, "-74", "-41");
  EXPECT_NE(south_west.find("data-currid=\"5\""), std::string::npos);
  EXPECT_NE(south_west.find(">1 photo</td>"), std::string::npos);
  EXPECT_NE(south_west.find("currid=5&amp;longitude=-74&amp;latitude=-41"), std::string::npos);
  EXPECT_EQ(html.find("{$"), std::string::npos);
}

TEST_F(GpsPlacesTest, NoPositionGivesNothing) {
  add_place(1, 0, 0);
  EXPECT_EQ(gallery::build_gps_places(""), "");
}

TEST_F(GpsPlacesTest, RefreshChoosesAnotherImageThatStaysTheCellsImage) {
  add_place(1, -58.4, -34.6);
  add_place(2, -58.9, -34.1);
  gallery::PageRequest request;
  request.query = "act=refresh&currid=1&longitude=-59&latitude=-35";
  gallery::PageReply reply;
  gallery::gps_refresh_reply(request, &reply);
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body,
            "{\n    \"currid\": \"2\",\n    \"src\": \"public/_data/Photos-1/img2.jpg\"\n}");
  EXPECT_NE(row_of(gallery::build_gps_places(""), "-59", "-35").find("data-currid=\"2\""),
            std::string::npos);

  // The chosen image deleted: the smallest remaining id stands for the cell.
  exec("delete from _images where id = 2");
  add_place(3, -58.2, -34.9);
  EXPECT_NE(row_of(gallery::build_gps_places(""), "-59", "-35").find("data-currid=\"1\""),
            std::string::npos);

  // A cell of one image has no other: nothing changes.
  exec("delete from _images where id = 3");
  gallery::PageReply single;
  gallery::gps_refresh_reply(request, &single);
  EXPECT_EQ(single.body, "{\n    \"currid\": \"\",\n    \"src\": \"1\"\n}");
}

class GpsPlacesPageTest : public MediaLibraryTest {};

TEST_F(GpsPlacesPageTest, FourHemispheresEachWithItsImageAndListing) {
  const std::string html = page("/index.html?gps=1");
  // West before east, south before north within a longitude.
  EXPECT_EQ(letter_box_titles(html),
            (std::vector<std::string>{"-74, 40", "-59, -35", "116, 39", "151, -34"}));
  struct Cell {
    const char* longitude;
    const char* latitude;
    const char* item;
  };
  const Cell cells[] = {{"-74", "40", "jpeg_orientation_2"},
                        {"-59", "-35", "jpeg_orientation_4"},
                        {"116", "39", "jpeg_orientation_1"},
                        {"151", "-34", "jpeg_orientation_3"}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.item);
    const MediaItem* item = media.item(c.item);
    ASSERT_NE(item, nullptr);
    const std::string row = row_of(html, c.longitude, c.latitude);
    ASSERT_FALSE(row.empty());
    EXPECT_NE(row.find("data-currid=\"" + std::to_string(item->id) + "\""), std::string::npos);
    EXPECT_NE(row.find("src=\"" + item->thumb_url.substr(1) + "\""), std::string::npos) << row;
    EXPECT_NE(row.find(">1 photo</td>"), std::string::npos);
    // The cell's link lists its image.
    const std::string listing =
        page(std::string("/index.html?longitude=") + c.longitude + "&latitude=" + c.latitude);
    EXPECT_EQ(picture_ids(listing), std::vector<int>{static_cast<int>(item->id)});
    // One image: the refresh finds no other.
    EXPECT_EQ(page("/index.html?act=refresh&currid=" + std::to_string(item->id) +
                       "&longitude=" + c.longitude + "&latitude=" + c.latitude,
                   "text/plain; charset=utf-8"),
              "{\n    \"currid\": \"\",\n    \"src\": \"1\"\n}");
  }
  // The page: no action bar, the GPS title, nothing left over.
  EXPECT_EQ(html.find("class=\"action-button\""), std::string::npos);
  EXPECT_NE(html.find("index.html?gps=1"), std::string::npos);
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
}

}  // namespace
}  // namespace gallery_test
