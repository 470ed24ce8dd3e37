/*
 * Exercises the helpers that read indexed form fields, turn a tag field into ids, delete media
 * files and clear out empty folders. They run against the import fixture's gallery, with rows in
 * its database and files below its root. Results are checked through the returned text, the tag
 * table and what is left on disk.
 */
#include "admin/media_helpers.h"

#include <gtest/gtest.h>

#include "admin/import/import_fixture.h"

namespace gallery_test {
namespace {

class MediaHelpersTest : public ImportFixture {};

TEST_F(MediaHelpersTest, IndexedFields) {
  std::string out;
  // The name and index are joined by a hyphen and compared whole, so "name-1" does not answer for
  // index 12. The value is both returned and stored in out.
  EXPECT_EQ(gallery::query_param_indexed(&out, "name-1=a&name-12=b&x=1", "name", "12"), "b");
  EXPECT_EQ(out, "b");
  EXPECT_EQ(gallery::query_param_indexed(&out, "name-1=a", "name", "12"), "");
}

TEST_F(MediaHelpersTest, TagFieldGivesIdsCreatingNewTags) {
  add_tag(4, "four");
  add_tag(9, "Sea");
  std::string ids;
  // A piece between "~~" is an id, a bare one is a name. Repeats are kept, so Sea by name and then
  // by id gives 9 twice.
  gallery::tag_names_to_ids("~~4~~,sea,~~9~~", &ids);
  EXPECT_EQ(ids, "4,9,9");  // "sea" is the tag Sea, whatever its case
  // " new :one " loses its outer blanks and the colon, giving "new one". The non-numeric "~~x~~"
  // and the empty last piece add nothing.
  gallery::tag_names_to_ids("~~4~~, new :one ,~~x~~,", &ids);
  const std::string created = value("select id from _tags where name = 'new one'");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(ids, "4," + created);
  gallery::tag_names_to_ids("", &ids);
  EXPECT_EQ(ids, "");
}

TEST_F(MediaHelpersTest, DeletingMediaFilesOfBothGalleries) {
  for (const std::string gallery : {"public", "private"}) {
    SCOPED_TRACE(gallery);
    enter_gallery(gallery);
    const std::string suffix = gallery == "private" ? ".krf" : "";
    const fs::path base = root_ / "data" / gallery;
    const std::vector<std::string> files = {
        "_upload/f/a.jpg", "_data/f/a.jpg", "_data/f/a.jpg_2.jpg", "_data/f/a.jpg_coi.png",
        "_upload/g/v.mp4", "_data/g/v.jpg", "_data/g/v.jpg_2.jpg"};
    for (const std::string& f : files) {
      write_file(base / (f + suffix), "x");
      // In the public gallery the suffix is empty, so this rewrites the same file. In the private
      // one it makes a second file beside the ".krf" one.
      write_file(base / f, "plain");  // only the gallery's own form goes
    }
    write_file(root_ / "data" / "outside.jpg", "keep");
    // Naming an original also removes its files under _data, and for v.mp4 these are named v.jpg.
    // The "../.." paths resolve to data/outside.jpg, which must survive.
    gallery::delete_media_files(
        {"/_upload/f/a.jpg", "/_upload/g/v.mp4", "/_upload/../../outside.jpg"},
        {"/_data/f/a.jpg_coi.png", "/_data/../../outside.jpg"});
    for (const std::string& f : files) {
      EXPECT_FALSE(fs::exists(base / (f + suffix))) << f;
    }
    if (gallery == "private") {
      for (const std::string& f : files) EXPECT_TRUE(fs::exists(base / f)) << f;
    } else {
      EXPECT_FALSE(fs::exists(base / "_upload/g")) << "emptied folder removed";
    }
    EXPECT_TRUE(fs::exists(root_ / "data" / "outside.jpg"));
    fs::remove_all(base / "_upload");
    fs::remove_all(base / "_data");
    fs::create_directories(base / "_upload");
    fs::create_directories(base / "_data");
  }
}

TEST_F(MediaHelpersTest, EmptyFoldersGoOneLevelPerCall) {
  const fs::path upload = root_ / "data/public/_upload";
  fs::create_directories(upload / "a/b");
  fs::create_directories(upload / "full");
  write_file(upload / "full/x.jpg", "x");
  fs::create_directories(root_ / "data/public/_data/e");
  gallery::remove_empty_media_folders();
  EXPECT_TRUE(fs::exists(upload / "a"));  // held b when it was tried
  EXPECT_FALSE(fs::exists(upload / "a/b"));
  EXPECT_TRUE(fs::exists(upload / "full/x.jpg"));
  EXPECT_FALSE(fs::exists(root_ / "data/public/_data/e"));
  gallery::remove_empty_media_folders();
  EXPECT_FALSE(fs::exists(upload / "a"));
  // The _upload folder itself stays, even when nothing is left in it.
  EXPECT_TRUE(fs::exists(upload));
}

}  // namespace
}  // namespace gallery_test
