// The shared test gallery: a temporary run tree (root and per-user folder set
// through the root-folder seam) with both keyed databases made by the
// creation logic, the public one opened through the process's connection and
// handed to the storage services (gallery_db(), image_db()), then filled with
// about 250 images.
//
// The content is fixed: a table of chosen images (dates before 1970, times
// on both sides of the daylight-saving changes of Europe/Berlin in 2021,
// Chinese names, positions in all four hemispheres and none, an image in no
// album) and a loop over a seeded generator for the rest. images() hands out
// exactly what was written, so a test computes its expectations from it
// rather than hard-coding ids. Day stamps are those of the time zone in force
// at SetUp (ctest runs with TZ=UTC).
//
// What the gallery holds besides images:
// - albums three levels deep, named by path ("2020/Summer/Beach"), and an
//   empty one; an image's rank in an album is its id;
// - tags, some with Chinese names; authors, some with quotes or Chinese;
// - favorites of the users "alice" and "bob";
// - visits: `hit` of each image, and as many `_history` rows for it
//   (section "picture"), one hour apart from its posting time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/listing_query.h"
#include "support/run_tree_fixture.h"

namespace gallery_test {

// One image of the gallery as it was written.
struct GalleryImage {
  int64_t id = 0;
  std::string file;
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> comment;
  int64_t created = 0;       // date_creation
  int64_t posted = 0;        // date_available
  int64_t creation_day = 0;  // date_creation_day
  int64_t posting_day = 0;   // date_metadata_update
  int hit = 0;
  std::optional<double> longitude;  // both set or both unset
  std::optional<double> latitude;
  std::vector<int64_t> albums;  // in link order
  std::vector<int64_t> tags;
  std::vector<std::string> favorite_of;  // "alice", "bob"

  bool in_album(int64_t album) const;
  bool has_tag(int64_t tag) const;
  // The import's rule: a position other than 0, 0.
  bool has_position() const;
};

// One album of the gallery.
struct GalleryAlbum {
  int64_t id = 0;
  std::string name;
  int64_t parent = 0;  // 0 for a top-level album
  std::string path;    // names from the top, joined by "/"
};

class GalleryFixture : public RunTreeFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Every image, in id order.
  const std::vector<GalleryImage>& images() const { return images_rows_; }
  const GalleryImage& image(int64_t id) const;
  const std::vector<GalleryAlbum>& albums() const { return albums_rows_; }
  // The id of the album with this path ("2020/Summer/Beach"); fails the
  // test and gives 0 for an unknown path.
  int64_t album_id(const std::string& path) const;
  // The album and every album below it.
  std::vector<int64_t> album_and_below(int64_t album) const;
  // Tag names by id (tag_names()[i] is tag i + 1).
  const std::vector<std::string>& tag_names() const { return tag_names_; }
  // The id of the tag with this name; fails the test and gives 0 when none.
  int64_t tag_id(const std::string& name) const;

  // An IndexQuery with only the fields the test sets.
  static gallery::IndexQuery query() { return gallery::IndexQuery_init(); }
  // The ids of gallery::image_db().get_image_ids, in order.
  static std::vector<std::string> listing(const gallery::IndexQuery& q);

 private:
  void fill();

  std::vector<GalleryImage> images_rows_;
  std::vector<GalleryAlbum> albums_rows_;
  std::vector<std::string> tag_names_;
};

}  // namespace gallery_test
