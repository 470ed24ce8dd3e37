#include "support/listing_fixture.h"

#include <algorithm>

#include "storage/sql_functions.h"

namespace gallery_test {

// The gallery:
//
// albums: 1 Travel > 2 Europe > 3 Paris;  4 Family;  5 Empty
// tags:   1 sunset, 2 car, 3 红色, 4 100%_off
//
// clang-format off
// id file          name            author  created            posted            hit lon,lat      albums tags
// 1  IMG_0001.JPG  Red car         Ann     2019-03-07 10:00   2020-01-10 08:00  3   116.4,39.9   3      2,1
// 2  IMG_0002.JPG  Blue car        Bob     2019-03-17 12:00   2020-01-10 09:00  0   -73.9,40.7   3      2
// 3  beach.jpg     Sunset 50% off  Ann     1965-06-15 09:00   2020-01-10 10:00  1   151.2,-33.9  2      1,4
// 4  snow_day.png  Snow            Cara    2019-03-07 18:00   2021-05-01 07:00  5   -58.4,-34.6  4      3
// 5  x5.jpg        (null)          -       2021-05-01 06:00   2021-05-01 08:00  0   0,0          4,1    -
// 6  orphan.jpg    Lost            Ann     2019-03-07 11:00   2021-05-01 09:00  2   (null)       -      -
// 7  IMG_0007.JPG  Car park        O'Hara  2018-12-31 23:00   2021-05-01 10:00  2   -0.5,51.5    1      2
// 8  50%.jpg       Fifty           -       2019-03-17 08:00   2021-05-01 11:00  0   116.9,39.1   3      -
// clang-format on
//
// comments: 1 "by the sea", 2 "1977 model", 4 "cold".
// favorites: alice 1, 4; bob 1, 7.  caddie: alice 2; bob 3.
// ranks in album 3: image 1 10, image 8 20, image 2 30.
// The latest import (posting day of the highest id, 8) is 2021-05-01; its
// albums are 1, 3 and 4.
void ListingFixture::SetUp() {
  ImageDbFixture::SetUp();
  if (HasFatalFailure()) return;
  gallery::register_sql_function_pack(handle_);

  add_album(1, "Travel");
  add_album(2, "Europe", 1);
  add_album(3, "Paris", 2);
  add_album(4, "Family");
  add_album(5, "Empty");
  add_tag(1, "sunset");
  add_tag(2, "car");
  add_tag(3, "红色");
  add_tag(4, "100%_off");

  struct Row {
    int64_t id;
    ImageTableRow image;
    int width, height, filesize;
  };
  // clang-format off
  const Row rows[] = {
      {1, {"IMG_0001.JPG", "Red car", "Ann", "by the sea", utc_time(2019, 3, 7, 10),
           utc_time(2020, 1, 10, 8), 3, true, 116.4, 39.9}, 4000, 3000, 25},
      {2, {"IMG_0002.JPG", "Blue car", "Bob", "1977 model", utc_time(2019, 3, 17, 12),
           utc_time(2020, 1, 10, 9), 0, true, -73.9, 40.7}, 1920, 1080, 15},
      {3, {"beach.jpg", "Sunset 50% off", "Ann", nullptr, utc_time(1965, 6, 15, 9),
           utc_time(2020, 1, 10, 10), 1, true, 151.2, -33.9}, 800, 600, 20},
      {4, {"snow_day.png", "Snow", "Cara", "cold", utc_time(2019, 3, 7, 18),
           utc_time(2021, 5, 1, 7), 5, true, -58.4, -34.6}, 3000, 4000, 30},
      {5, {"x5.jpg", nullptr, nullptr, nullptr, utc_time(2021, 5, 1, 6),
           utc_time(2021, 5, 1, 8), 0, true, 0, 0}, 640, 480, 5},
      {6, {"orphan.jpg", "Lost", "Ann", nullptr, utc_time(2019, 3, 7, 11),
           utc_time(2021, 5, 1, 9), 2, false, 0, 0}, 1000, 1000, 14},
      {7, {"IMG_0007.JPG", "Car park", "O'Hara", nullptr, utc_time(2018, 12, 31, 23),
           utc_time(2021, 5, 1, 10), 2, true, -0.5, 51.5}, 1920, 1080, 21},
      {8, {"50%.jpg", "Fifty", nullptr, nullptr, utc_time(2019, 3, 17, 8),
           utc_time(2021, 5, 1, 11), 0, true, 116.9, 39.1}, 100, 100, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    TestImage image;
    image.id = r.id;
    copy_table_row(r.image, &image);
    image.date_creation = r.image.created;
    image.date_available = r.image.posted;
    image.width = r.width;
    image.height = r.height;
    image.ratio = static_cast<double>(r.width) / r.height;
    image.filesize = r.filesize;
    add_image(image);
  }

  link_album(1, 3, 10);
  link_album(2, 3, 30);
  link_album(8, 3, 20);
  link_album(3, 2);
  link_album(4, 4);
  link_album(5, 4);
  link_album(5, 1);
  link_album(7, 1);

  link_tag(1, 2);
  link_tag(1, 1);
  link_tag(2, 2);
  link_tag(3, 1);
  link_tag(3, 4);
  link_tag(4, 3);
  link_tag(7, 2);

  add_favorite("alice", 1);
  add_favorite("alice", 4);
  add_favorite("bob", 1);
  add_favorite("bob", 7);
  add_caddie("alice", 2);
  add_caddie("bob", 3);

  images_.refresh_orderby(nullptr);  // the default order: creation time, newest first
}

std::vector<std::string> ListingFixture::listing(const gallery::IndexQuery& q) {
  std::vector<std::string> ids;
  images_.get_image_ids(q, &ids);
  return ids;
}

std::vector<std::string> ListingFixture::search(const gallery::IndexQuery& q,
                                                const gallery::SearchCriteria& criteria) {
  std::vector<std::string> ids;
  images_.get_search_image_ids(q, criteria, &ids);
  return ids;
}

std::vector<std::string> ListingFixture::filtered(const gallery::BatchFilter& filter) {
  std::vector<std::string> ids;
  images_.get_filter_ids(filter, &ids);
  return ids;
}

std::vector<std::string> sorted_ids(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return std::stoll(a) < std::stoll(b);
  });
  return ids;
}

}  // namespace gallery_test
