/*
 * Fills the test database with a fixed set of albums, tags and images, and keeps the same records
 * in memory for tests to compute their expectations from. SetUp hands the handle to the process's
 * storage services and calls fill, which adds albums and tags, collects the chosen and then the
 * generated images in images_rows_, and only then writes them with their links, favorites and
 * visits. Ids run from 1 without gaps, so a record with id n sits at index n - 1; image and the
 * path building in fill rely on this.
 */
#include "support/gallery_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/services.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "storage/statement.h"

namespace gallery_test {

namespace {

// Albums: id, name, parent (0: top level). Ids are the row ids.
struct AlbumRow {
  int64_t id;
  const char* name;
  int64_t parent;
};
// Keep the ids equal to the position plus one, and each parent above its children: fill looks up
// the parent's path by index, and add_album reads the parent's row from the database.
const AlbumRow kAlbums[] = {
    {1, "2020", 0},  {2, "Summer", 1}, {3, "Beach", 2},  {4, "Winter", 1},
    {5, "Alps", 4},  {6, "1960s", 0},  {7, "Family", 6}, {8, "Garden", 7},
    {9, "Trips", 0}, {10, "Asia", 9},  {11, "北京", 10}, {12, "Empty", 0},
};
// The albums the generated images go to (every one but "Empty").
const int64_t kFilledAlbums[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// A tag's id is its position plus one, so the chosen images refer to these by number: 5 is "长城". A
// new order would change their tags, and a new length would change what the generator draws.
const char* const kTags[] = {"sunset", "beach", "car", "红色", "长城", "family", "snow", "Party"};
const char* const kAuthors[] = {"Ann", "Bob", "O'Hara", "张伟"};
const char* const kWords[] = {"Harbour", "garden", "Snow", "market", "bridge", "river", "长城"};

// Corners of the four hemispheres (longitude, latitude): north-east,
// north-west, south-east, south-west.
const double kPlaces[4][2] = {{116.4, 39.9}, {-73.9, 40.7}, {151.2, -33.9}, {-58.4, -34.6}};

// The total, chosen images included: 12 chosen and 238 generated.
constexpr int kImageCount = 250;

// splitmix64: the same sequence on every run and machine.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // Each call moves the state on; the unsigned sum wraps around on overflow, which is well
    // defined.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// The chosen images: ids 1 to 12. Albums and tags by id.
struct ChosenRow {
  ImageTableRow image;
  std::vector<int64_t> albums;
  std::vector<int64_t> tags;
};

// A row's position plus one becomes the image's id. fill picks favorites by id (1, 3 and 9 among
// them) and counts the generated images from id 13, so adding, removing or moving a row here means
// changing those numbers too.
std::vector<ChosenRow> chosen_rows() {
  return {
      // Before 1970.
      {{"beach_1965.jpg", "Old beach", "Ann", nullptr, utc_time(1965, 6, 15, 9),
        utc_time(2020, 7, 1, 10), 3, true, 151.2, -33.9},
       {3},
       {2, 1}},
      {{"eve_1969.jpg", "New Year's Eve", "O'Hara", "party at home", utc_time(1969, 12, 31, 23, 30),
        utc_time(2020, 7, 1, 11), 0, true, -0.5, 51.5},
       {7},
       {6, 8}},
      {{"moon_1969.jpg", "Moon", "Bob", nullptr, utc_time(1969, 7, 20, 20, 17),
        utc_time(2020, 7, 1, 12), 7, true, -73.9, 40.7},
       {8},
       {}},
      // Europe/Berlin went from UTC+1 to UTC+2 at 2021-03-28 01:00 UTC and
      // back at 2021-10-31 01:00 UTC. Local dates: 27 March, 28 March,
      // 29 March, 31 October, 31 October.
      {{"dst_spring_before.jpg", "Spring evening", "Ann", nullptr, utc_time(2021, 3, 27, 22, 30),
        utc_time(2021, 3, 27, 22, 30), 1, true, 13.4, 52.5},
       {5},
       {7}},
      {{"dst_spring_midnight.jpg", "Spring midnight", "Bob", nullptr, utc_time(2021, 3, 27, 23, 30),
        utc_time(2021, 3, 27, 23, 30), 0, true, 13.4, 52.5},
       {5},
       {7}},
      {{"dst_spring_after.jpg", "Spring night", "Ann", nullptr, utc_time(2021, 3, 28, 22, 30),
        utc_time(2021, 3, 28, 22, 30), 2, true, 13.4, 52.5},
       {5},
       {}},
      {{"dst_autumn_before.jpg", "Autumn night", "Bob", nullptr, utc_time(2021, 10, 30, 22, 30),
        utc_time(2021, 10, 30, 22, 30), 0, true, 13.4, 52.5},
       {4},
       {}},
      {{"dst_autumn_after.jpg", "Autumn evening", "Ann", nullptr, utc_time(2021, 10, 31, 22, 30),
        utc_time(2021, 10, 31, 22, 30), 0, true, 13.4, 52.5},
       {4},
       {}},
      // Chinese texts.
      {{"长城.jpg", "长城", "张伟", "北京 red", utc_time(2019, 5, 1, 8), utc_time(2019, 5, 2, 9),
        12, true, 116.6, 40.4},
       {11},
       {5, 4}},
      // South-west, directly in a top album, two albums.
      {{"IMG_BA.JPG", "Red car", "Bob", "Buenos Aires", utc_time(2018, 12, 31, 23),
        utc_time(2019, 1, 1, 1), 5, true, -58.4, -34.6},
       {9, 10},
       {3, 4}},
      // In no album.
      {{"orphan.jpg", "Lost garden", "Ann", nullptr, utc_time(2019, 3, 7, 11),
        utc_time(2019, 3, 8, 9), 4, false, 0, 0},
       {},
       {}},
      // 0, 0: the import's "no position".
      {{"zero.jpg", nullptr, nullptr, nullptr, utc_time(2020, 8, 2, 12), utc_time(2020, 8, 3, 12),
        0, true, 0, 0},
       {2},
       {}},
  };
}

}  // namespace

// Looks at direct links only: an image linked to "2020/Summer/Beach" (3) is not in album 2. Use
// album_and_below for a whole branch.
bool GalleryImage::in_album(int64_t album) const {
  return std::find(albums.begin(), albums.end(), album) != albums.end();
}

bool GalleryImage::has_tag(int64_t tag) const {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// One coordinate other than 0 is enough: a place on the equator or on the prime meridian counts as
// a position.
bool GalleryImage::has_position() const {
  return longitude.has_value() && latitude.has_value() && (*longitude != 0 || *latitude != 0);
}

void GalleryFixture::SetUp() {
  ImageDbFixture::SetUp();
  if (HasFatalFailure() || IsSkipped()) return;
  // The services need the handle before fill runs, because fill ends with a call to
  // image_db().refresh_orderby.
  gallery::gallery_db().set_handle(handle_);
  gallery::image_db().set_handle(handle_);
  fill();
}

void GalleryFixture::TearDown() {
  // The services outlive the fixture, so they give up the handle before the base takes the
  // database down.
  gallery::gallery_db().set_handle(nullptr);
  gallery::image_db().set_handle(nullptr);
  ImageDbFixture::TearDown();
}

void GalleryFixture::fill() {
  // One transaction for the whole filling: otherwise SQLite would commit each of the many inserts
  // on its own, which is far slower.
  exec("BEGIN");
  for (const AlbumRow& row : kAlbums) {
    add_album(row.id, row.name, row.parent);
    GalleryAlbum album;
    album.id = row.id;
    album.name = row.name;
    album.parent = row.parent;
    // Beach has parent 2, whose path at index 1 is already "2020/Summer", so its own becomes
    // "2020/Summer/Beach".
    album.path = row.parent == 0
                     ? row.name
                     : albums_rows_[static_cast<size_t>(row.parent - 1)].path + "/" + row.name;
    albums_rows_.push_back(album);
  }
  for (size_t i = 0; i < std::size(kTags); ++i) {
    add_tag(static_cast<int64_t>(i + 1), kTags[i]);
    tag_names_.push_back(kTags[i]);
  }

  for (const ChosenRow& row : chosen_rows()) {
    GalleryImage image;
    image.id = static_cast<int64_t>(images_rows_.size() + 1);
    copy_table_row(row.image, &image);
    image.created = row.image.created;
    image.posted = row.image.posted;
    image.albums = row.albums;
    image.tags = row.tags;
    images_rows_.push_back(image);
  }

  // The rest: imports of 20 images every 400 days from 2005 on, created up to
  // two years before, in one album (one in ten also in a second, one in 25
  // in none), with zero to two tags.
  Sequence random(20240611);
  const int64_t first_import = utc_time(2005, 1, 3, 8);
  // All draws come from one generator, so adding, dropping or moving a draw changes the images
  // that follow, and with them what tests find.
  while (images_rows_.size() < static_cast<size_t>(kImageCount)) {
    GalleryImage image;
    image.id = static_cast<int64_t>(images_rows_.size() + 1);
    const int64_t n = image.id - 13;
    char file[32];
    snprintf(file, sizeof file, "IMG_%04lld.JPG", static_cast<long long>(image.id));
    image.file = file;
    image.name =
        std::string(kWords[random.below(std::size(kWords))]) + " " + std::to_string(image.id);
    // The range is one larger than the list: a draw of 4 leaves the author unset, which happens
    // for about one image in five.
    const int64_t author = random.below(std::size(kAuthors) + 1);
    if (author < static_cast<int64_t>(std::size(kAuthors))) image.author = kAuthors[author];
    if (random.below(4) == 0) image.comment = "note " + std::to_string(random.below(1000));
    // The whole-number division has to come first, as it gives the number of the import. Image 34
    // has n = 21, so it belongs to import 1, 400 days after the first, and is posted 600 seconds
    // into it.
    image.posted = first_import + n / 20 * 400 * 86400 + n % 20 * 600;
    image.created = image.posted - random.below(2 * 365 * 86400);
    // About one image in three has hits, from 1 to 40. The second draw is made only for those.
    image.hit = random.below(3) == 0 ? static_cast<int>(random.below(40)) + 1 : 0;
    const int64_t place = random.below(6);
    if (place < 4) {
      // Shifts the corner by -1.00 to +0.99 degrees: a draw of 150 turns 116.4 into 116.9. The
      // corners lie far enough from 0 that each image stays in its hemisphere.
      image.longitude = kPlaces[place][0] + static_cast<double>(random.below(200)) / 100 - 1;
      image.latitude = kPlaces[place][1] + static_cast<double>(random.below(200)) / 100 - 1;
    } else if (place == 4) {
      image.longitude = 0;
      image.latitude = 0;
    }  // else no position at all (NULL)
    if (random.below(25) != 0) {
      image.albums.push_back(kFilledAlbums[random.below(std::size(kFilledAlbums))]);
      if (random.below(10) == 0) {
        const int64_t second = kFilledAlbums[random.below(std::size(kFilledAlbums))];
        // The second draw may hit the same album; the image then keeps its single link. The tags
        // below are handled alike, so two equal draws leave one tag.
        if (!image.in_album(second)) image.albums.push_back(second);
      }
    }
    const int64_t tag_count = random.below(3);
    for (int64_t t = 0; t < tag_count; ++t) {
      const int64_t tag = random.below(std::size(kTags)) + 1;
      if (!image.has_tag(tag)) image.tags.push_back(tag);
    }
    images_rows_.push_back(image);
  }

  // Goes by reference because favorites and day stamps are also stored in images_rows_, which
  // keeps images() equal to what is written. Image 14 is a favorite of alice, 22 of bob, and 77 of
  // both.
  for (GalleryImage& image : images_rows_) {
    if (image.id % 7 == 0 || image.id == 1 || image.id == 9) image.favorite_of.push_back("alice");
    if (image.id % 11 == 0 || image.id == 1 || image.id == 3) image.favorite_of.push_back("bob");
    image.creation_day = local_day_stamp(image.created);
    image.posting_day = local_day_stamp(image.posted);

    TestImage row;
    row.id = image.id;
    row.file = image.file;
    row.name = image.name;
    row.author = image.author;
    row.comment = image.comment;
    row.date_creation = image.created;
    row.date_available = image.posted;
    row.creation_day = image.creation_day;
    row.posting_day = image.posting_day;
    row.hit = image.hit;
    row.longitude = image.longitude;
    row.latitude = image.latitude;
    row.width = 4000;
    row.height = 3000;
    row.ratio = 4.0 / 3;
    // Sizes repeat from 0 to 49, so many images share one: 50 and 100 both get 0.
    row.filesize = static_cast<int>(image.id % 50);
    add_image(row);
    for (int64_t album : image.albums) link_album(image.id, album);
    for (int64_t tag : image.tags) link_tag(image.id, tag);
    for (const std::string& user : image.favorite_of) add_favorite(user, image.id);

    gallery::Statement visit(handle_,
                             "insert into _history (date, user_id, section, category_id, tag_ids,"
                             " image_id) values (?1, ?2, 'picture', ?3, '', ?4)");
    // An image with hit 3 gets visits one, two and three hours after its posting, by "", "alice"
    // and "".
    for (int k = 0; k < image.hit; ++k) {
      // SQLite refuses new bindings on a statement that has run until it is reset.
      visit.reset();
      visit.bind_int64(1, image.posted + (k + 1) * 3600);
      visit.bind_text(2, k % 2 == 0 ? "" : "alice");
      if (image.albums.empty()) {
        visit.bind_null(3);
      } else {
        // An image in two albums has its visits counted under the first one linked.
        visit.bind_int64(3, image.albums.front());
      }
      visit.bind_int64(4, image.id);
      ASSERT_EQ(visit.run(), SQLITE_OK) << sqlite3_errmsg(handle_);
    }
  }
  exec("COMMIT");
  // The default order: creation time, newest first, then file name.
  gallery::image_db().refresh_orderby(nullptr);
  // images_ is the fixture's own object, apart from the process's image_db(), so it needs its own
  // refresh.
  images_.refresh_orderby(nullptr);
}

const GalleryImage& GalleryFixture::image(int64_t id) const {
  EXPECT_TRUE(id >= 1 && id <= static_cast<int64_t>(images_rows_.size())) << id;
  // at() throws for an unknown id instead of reading outside the vector; id 0 turns into a huge
  // index and throws as well.
  return images_rows_.at(static_cast<size_t>(id - 1));
}

int64_t GalleryFixture::album_id(const std::string& path) const {
  for (const GalleryAlbum& album : albums_rows_)
    if (album.path == path) return album.id;
  ADD_FAILURE() << "no album " << path;
  return 0;
}

// One pass is enough, since each album found joins out and later rows are checked against it.
// Album 1 ("2020") gives 1, 2, 3, 4, 5: Beach (3) comes in through Summer (2), and Alps (5)
// through Winter (4).
std::vector<int64_t> GalleryFixture::album_and_below(int64_t album) const {
  std::vector<int64_t> out{album};
  // Parents come before their children in the table.
  for (const GalleryAlbum& a : albums_rows_)
    if (std::find(out.begin(), out.end(), a.parent) != out.end() && a.id != album)
      out.push_back(a.id);
  return out;
}

int64_t GalleryFixture::tag_id(const std::string& name) const {
  // The match is exact, including case: "party" does not find "Party".
  for (size_t i = 0; i < tag_names_.size(); ++i)
    if (tag_names_[i] == name) return static_cast<int64_t>(i + 1);
  ADD_FAILURE() << "no tag " << name;
  return 0;
}

std::vector<std::string> GalleryFixture::listing(const gallery::IndexQuery& q) {
  std::vector<std::string> ids;
  // Asks the process's image_db(), not the fixture's images_.
  gallery::image_db().get_image_ids(q, &ids);
  return ids;
}

}  // namespace gallery_test
