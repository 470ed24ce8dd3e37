// A gallery database with images for image-store tests: the GalleryDb
// fixture plus an ImageDb on the same handle, and builders for images,
// albums, tags and the rows that link them. Every value goes in bound, so
// names may hold quotes or any other character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/image_db.h"
#include "support/gallery_db_fixture.h"

namespace gallery_test {

// One `_images` row. Unset texts are stored as NULL; the day columns are
// One image of a test gallery's table of chosen images: texts that may be
// null (stored as NULL), the two times, the visits and a position that may
// be missing.
struct ImageTableRow {
  const char* file;
  const char* name;
  const char* author;
  const char* comment;
  int64_t created;  // date_creation
  int64_t posted;   // date_available
  int hit;
  bool has_gps;
  double lon, lat;
};

// Copies a table row into an image of either test gallery (a TestImage, or
// the shared gallery's record with `created` and `posted`): a null text and
// a row without a position leave the image's field unset.
template <typename Image>
void copy_table_row(const ImageTableRow& row, Image* image) {
  image->file = row.file;
  if (row.name != nullptr) image->name = row.name;
  if (row.author != nullptr) image->author = row.author;
  if (row.comment != nullptr) image->comment = row.comment;
  image->hit = row.hit;
  if (row.has_gps) {
    image->longitude = row.lon;
    image->latitude = row.lat;
  }
}

// 00:00 UTC of the local calendar date of the two times, as the import
// writes them, unless given.
struct TestImage {
  int64_t id = 0;
  std::string file = std::string();  // "" gives "img<id>.jpg"
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> author = std::nullopt;
  std::optional<std::string> comment = std::nullopt;
  std::optional<std::string> path = std::nullopt;
  std::optional<std::string> coi = std::nullopt;
  std::optional<std::string> md5sum = std::nullopt;
  std::string ext = "jpg";
  int64_t date_available = 0;
  int64_t date_creation = 0;
  std::optional<int64_t> posting_day = std::nullopt;   // date_metadata_update
  std::optional<int64_t> creation_day = std::nullopt;  // date_creation_day
  int hit = 0;
  int width = 0;
  int height = 0;
  int filesize = 0;  // tenths of a megabyte
  double ratio = 0;
  std::optional<double> longitude = std::nullopt;
  std::optional<double> latitude = std::nullopt;
};

// 00:00 UTC of the local calendar date of t (negative before 1970).
int64_t local_day_stamp(int64_t t);
// Unix time of the UTC date and time (negative before 1970).
int64_t utc_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

class ImageDbFixture : public GalleryDbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  void add_image(const TestImage& image);
  // An image with only an id and the given times.
  void add_image(int64_t id, int64_t date_available = 0, int64_t date_creation = 0);
  // An album; `parent` 0 makes a top-level album (its own parent). The path
  // is the parent's path followed by the id.
  void add_album(int64_t id, const std::string& name, int64_t parent = 0,
                 std::optional<int64_t> cover = std::nullopt);
  void add_tag(int64_t id, const std::string& name);
  // Links the image to the album with the given rank (the image id when none).
  void link_album(int64_t image, int64_t album, std::optional<int64_t> rank = std::nullopt);
  void link_tag(int64_t image, int64_t tag);
  void add_caddie(const std::string& user, int64_t image);
  void add_favorite(const std::string& user, int64_t image);

  // The ids of records, in list order.
  static std::vector<std::string> ids_of(const std::vector<gallery::ImageRecord>& images);

  gallery::ImageDb images_;
};

}  // namespace gallery_test
