/*
 * Writes single rows of images, albums, tags and their links into the test database, and does the
 * date arithmetic for them. SetUp lets the base open the database and then gives images_ the same
 * handle; TearDown takes it back first. The add and link methods run inserts on handle_ and report
 * a refused one as a fatal test failure. Day stamps that a test leaves unset come from
 * local_day_stamp, which shares days_from_civil with utc_time.
 */
#include "support/image_fixture.h"

#include <ctime>

#include "storage/statement.h"

namespace gallery_test {

namespace {

// Days from 1970-01-01 to the Gregorian date (negative before it).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so that a leap day falls at the end of its year; January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0. This
  // keeps yoe between 0 and 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The day within the year that starts in March: 1 March gives 0 and 1 January gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

// Only an unset text becomes NULL; one that is set but empty is still bound as text.
void bind_optional(gallery::Statement& s, int index, const std::optional<std::string>& text) {
  if (text.has_value()) {
    s.bind_text(index, *text);
  } else {
    s.bind_null(index);
  }
}

void bind_optional(gallery::Statement& s, int index, const std::optional<double>& number) {
  if (number.has_value()) {
    s.bind_double(index, *number);
  } else {
    s.bind_null(index);
  }
}

}  // namespace

// The local calendar date of t, given as midnight UTC of that date, so the result is a multiple of
// 86400. 2021-03-27 23:30 UTC is already 28 March in Berlin and gives the stamp of the 28th there,
// but of the 27th under TZ=UTC.
int64_t local_day_stamp(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  return days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400;
}

// Does not depend on the time zone in force. Times before 1970 come out negative: 1969-12-31 23:30
// gives -86400 + 84600 = -1800.
int64_t utc_time(int year, int month, int day, int hour, int minute, int second) {
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

void ImageDbFixture::SetUp() {
  GalleryDbFixture::SetUp();
  images_.set_handle(handle_);
}

void ImageDbFixture::TearDown() {
  // images_ lets go of the handle before the base closes it.
  images_.set_handle(nullptr);
  GalleryDbFixture::TearDown();
}

void ImageDbFixture::add_image(const TestImage& image) {
  // The parameter numbers follow the column order, so a new column means renumbering the binds
  // below. The last three columns are the same for every image: level 0, rotation 1, duration 0.
  gallery::Statement insert(
      handle_,
      "insert into _images (id, file, name, author, comment, path, coi, md5sum, ext,"
      " date_available, date_creation, date_metadata_update, date_creation_day, hit, width,"
      " height, filesize, ratio, longitude, latitude, level, rotation, duration)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
      " ?19, ?20, 0, 1, 0)");
  insert.bind_int64(1, image.id);
  // Image 7 without a file name becomes "img7.jpg".
  insert.bind_text(2, image.file.empty() ? "img" + std::to_string(image.id) + ".jpg" : image.file);
  bind_optional(insert, 3, image.name);
  bind_optional(insert, 4, image.author);
  bind_optional(insert, 5, image.comment);
  bind_optional(insert, 6, image.path);
  bind_optional(insert, 7, image.coi);
  bind_optional(insert, 8, image.md5sum);
  insert.bind_text(9, image.ext);
  insert.bind_int64(10, image.date_available);
  insert.bind_int64(11, image.date_creation);
  // date_metadata_update holds the posting day here, derived from date_available unless the test
  // sets it.
  insert.bind_int64(12, image.posting_day.value_or(local_day_stamp(image.date_available)));
  insert.bind_int64(13, image.creation_day.value_or(local_day_stamp(image.date_creation)));
  insert.bind_int64(14, image.hit);
  insert.bind_int64(15, image.width);
  insert.bind_int64(16, image.height);
  insert.bind_int64(17, image.filesize);
  insert.bind_double(18, image.ratio);
  bind_optional(insert, 19, image.longitude);
  bind_optional(insert, 20, image.latitude);
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::add_image(int64_t id, int64_t date_available, int64_t date_creation) {
  TestImage image;
  image.id = id;
  image.date_available = date_available;
  image.date_creation = date_creation;
  add_image(image);
}

// uppercats lists the ids from the top album down to this one: album 3 below 2 below 1 gets
// "1,2,3". It is built from the parent's row, so the parent has to be added first. The rank is the
// album's id.
void ImageDbFixture::add_album(int64_t id, const std::string& name, int64_t parent,
                               std::optional<int64_t> cover) {
  std::string path = std::to_string(id);
  if (parent != 0)
    path = value("select uppercats from _categories where id = " + std::to_string(parent)) + "," +
           path;
  gallery::Statement insert(handle_,
                            "insert into _categories (id, name, id_uppercat, uppercats, rank,"
                            " representative_picture_id) values (?1, ?2, ?3, ?4, ?1, ?5)");
  insert.bind_int64(1, id);
  insert.bind_text(2, name);
  // A top-level album is stored as its own parent, while callers pass 0 for it.
  insert.bind_int64(3, parent == 0 ? id : parent);
  insert.bind_text(4, path);
  if (cover.has_value()) {
    insert.bind_int64(5, *cover);
  } else {
    insert.bind_null(5);
  }
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::add_tag(int64_t id, const std::string& name) {
  // The tag's name also serves as its url_name.
  gallery::Statement insert(handle_, "insert into _tags (id, name, url_name) values (?1, ?2, ?2)");
  insert.bind_int64(1, id);
  insert.bind_text(2, name);
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::link_album(int64_t image, int64_t album, std::optional<int64_t> rank) {
  gallery::Statement insert(handle_,
                            "insert into _image_category (image_id, category_id, rank)"
                            " values (?1, ?2, ?3)");
  insert.bind_int64(1, image);
  insert.bind_int64(2, album);
  // Without a given rank, images rank by id within an album.
  insert.bind_int64(3, rank.value_or(image));
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::link_tag(int64_t image, int64_t tag) {
  gallery::Statement insert(handle_, "insert into _image_tag (image_id, tag_id) values (?1, ?2)");
  insert.bind_int64(1, image);
  insert.bind_int64(2, tag);
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::add_caddie(const std::string& user, int64_t image) {
  gallery::Statement insert(handle_, "insert into _caddie (user_id, element_id) values (?1, ?2)");
  insert.bind_text(1, user);
  insert.bind_int64(2, image);
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

void ImageDbFixture::add_favorite(const std::string& user, int64_t image) {
  gallery::Statement insert(handle_, "insert into _favorites (user_id, image_id) values (?1, ?2)");
  insert.bind_text(1, user);
  insert.bind_int64(2, image);
  ASSERT_EQ(insert.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
}

// Ids stay text and keep the order of the records, so a test can compare both at once.
std::vector<std::string> ImageDbFixture::ids_of(const std::vector<gallery::ImageRecord>& images) {
  std::vector<std::string> out;
  for (const gallery::ImageRecord& image : images) out.push_back(image.id);
  return out;
}

}  // namespace gallery_test
