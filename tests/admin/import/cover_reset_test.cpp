/*
 * Checks the reset of a cover, which a post with reset=1 starts on the same page that stores
 * covers. Each test sets up rows and files in a temporary root folder, sends one or more posts
 * through the dispatcher and compares the row and the files with what they were. A photo gets its
 * geometry read again from its file, whereas a video keeps its size and only loses its cover. The
 * failure tests require that rows and cover files stay untouched together.
 */
#include "admin/import/cover_reset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "media/media_samples.h"
#include "platform/root_folder.h"
#include "support/image_fixture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

class CoverResetTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    // The base setup has to run first, because dir_ and handle_ are used below.
    ImageDbFixture::SetUp();
    root_ = fs::path(dir_) / "root";
    for (const char* gallery : {"public", "private"}) {
      for (const char* tree : {"_upload/2020", "_data/2020", "temp"}) {
        fs::create_directories(root_ / "data" / gallery / tree);
      }
    }
    // From here on the gallery's folders resolve inside the temporary folder, so deletions by the
    // code under test stay there.
    gallery::platform::set_folders_for_tests(root_.string(), dir_ + "/user");
    gallery::image_db().set_handle(handle_);
    gallery::fill_route_table();
    gallery::GalleryState& state = gallery::gallery_state();
    state.gallery = "public";
    state.read_only = 0;
  }
  // The gallery state, database handle and folders are global and outlive the fixture. Each is
  // reset so that a read-only flag or file key set by one test cannot change the next.
  void TearDown() override {
    gallery::GalleryState& state = gallery::gallery_state();
    state.read_only = 0;
    state.forget_file_key();
    state.gallery.clear();
    gallery::image_db().set_handle(nullptr);
    gallery::platform::set_folders_for_tests("", "");
    ImageDbFixture::TearDown();
  }

  gallery::PageReply post(const std::string& query) {
    gallery::PageRequest request;
    request.path = "/lgc_edit_coi.html";
    request.query = query;
    gallery::PageReply reply;
    // A refused reset also returns 0, so the outcome has to be read from the body, "ok" or "fail".
    EXPECT_EQ(gallery::dispatch_post(request, &reply), 0);
    return reply;
  }

  // A file below the root folder.
  fs::path write(const std::string& relative, const std::string& bytes) {
    fs::path path = root_ / relative;
    // The stream creates no folders, so the parent must exist already. Being a temporary, it is
    // flushed and closed at the end of this statement, before the code under test looks at the
    // file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Shows a NULL coi as "<null>", so that it can be told from an empty text: a photo's reset
  // leaves the latter, a video's the former.
  std::string geometry(int id) {
    return value(
        "select width || '|' || height || '|' || rotation || '|' || ifnull(coi, '<null>')"
        " from _images where id = " +
        std::to_string(id));
  }

  // Image 1: a photo with a cover; image 2: a video with a cover; image 3:
  // in no album, with a cover (what an empty id would select).
  void add_media() {
    add_album(1, "album");
    // The stored size of 1 x 1 is wrong on purpose, since the file written below is 40 x 30; a
    // reset that did not read the file would show.
    add_image({.id = 1, .path = "/_upload/2020/a.jpg", .coi = "0", .width = 1, .height = 1});
    add_image({.id = 2,
               .path = "/_upload/2020/v.mp4",
               .coi = "0",
               .ext = "mp4",
               .width = 640,
               .height = 480});
    add_image({.id = 3, .path = "/_upload/2020/o.jpg", .coi = "0", .width = 5, .height = 5});
    link_album(1, 1);
    link_album(2, 1);
    write("data/public/_upload/2020/a.jpg",
          gallery_test::quadrant_jpeg(40, 30, {.orientation = 6}));
    // The content cannot be decoded as a picture, so a video's reset must work without reading a
    // size from it.
    write("data/public/_upload/2020/v.mp4", "not an image");
    write("data/public/_upload/2020/o.jpg", gallery_test::quadrant_jpeg(8, 8));
    photo_cover_ = write("data/public/_data/2020/a.jpg_coi.png", "cover");
    // A video's cover is named after the stored file, as the cover save
    // names it; beside it lies its ".jpg" thumbnail.
    video_cover_ = write("data/public/_data/2020/v.mp4_coi.png", "cover");
    video_thumbnail_ = write("data/public/_data/2020/v.jpg", "thumbnail");
    orphan_cover_ = write("data/public/_data/2020/o.jpg_coi.png", "cover");
  }

  fs::path root_;
  fs::path photo_cover_;
  fs::path video_cover_;
  fs::path video_thumbnail_;
  fs::path orphan_cover_;
};

TEST_F(CoverResetTest, PhotoTakesItsGeometryAndLosesItsCover) {
  add_media();
  gallery::PageReply reply = post("reset=1&id=1");
  EXPECT_EQ(reply.body, "ok");
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  // The size is stored as it lies in the file, 40 x 30, and is not swapped to 30 x 40 for the
  // quarter turn of orientation 6.
  EXPECT_EQ(geometry(1), "40|30|6|");  // stored size, orientation, empty cover
  EXPECT_FALSE(fs::exists(photo_cover_));
  EXPECT_TRUE(fs::exists(root_ / "data/public/_upload/2020/a.jpg"));
  // The covers of the other images must survive, so the deletion is limited to the posted id.
  EXPECT_TRUE(fs::exists(video_cover_));
  EXPECT_TRUE(fs::exists(orphan_cover_));
}

TEST_F(CoverResetTest, PhotoWithoutOrientationTagStoresRotationZero) {
  add_media();
  EXPECT_EQ(post("reset=1&id=3").body, "ok");
  // Without a tag the stored rotation becomes 0, replacing the earlier value. The image is in no
  // album, which does not prevent a reset by its own id.
  EXPECT_EQ(geometry(3), "8|8|0|");
  EXPECT_FALSE(fs::exists(orphan_cover_));
}

TEST_F(CoverResetTest, VideoLosesItsCoverAndKeepsItsSize) {
  add_media();
  EXPECT_EQ(post("reset=1&id=2").body, "ok");
  // Size and rotation are as before and coi becomes NULL, not the empty text a photo gets.
  EXPECT_EQ(geometry(2), "640|480|1|<null>");
  EXPECT_FALSE(fs::exists(video_cover_));
  EXPECT_TRUE(fs::exists(video_thumbnail_));
  // A second reset finds no cover file: no error.
  EXPECT_EQ(post("reset=1&id=2").body, "ok");
}

TEST_F(CoverResetTest, PrivateGalleryDeletesTheEncipheredCover) {
  gallery::GalleryState& state = gallery::gallery_state();
  state.gallery = "private";
  state.file_key = "key-of-ann";
  // The cipher takes up the new file key here, so this has to come before encrypt_bytes below.
  ASSERT_EQ(gallery::file_cipher().rekey_file_cipher(), gallery::FileCipherResult::kFileCipherOk);
  add_image({.id = 1, .path = "/_upload/2020/a.jpg", .coi = "0"});
  std::string krf;
  ASSERT_EQ(gallery::file_cipher().encrypt_bytes(
                gallery_test::quadrant_jpeg(24, 16, {.orientation = 8}), &krf),
            gallery::FileCipherResult::kFileCipherOk);
  write("data/private/_upload/2020/a.jpg.krf", krf);
  // The cover's content need not be enciphered, as the test only looks at whether the file is
  // deleted.
  fs::path cover = write("data/private/_data/2020/a.jpg_coi.png.krf", "cover");

  EXPECT_EQ(post("reset=1&id=1").body, "ok");
  EXPECT_EQ(geometry(1), "24|16|8|");
  EXPECT_FALSE(fs::exists(cover));
  // Reading the size and orientation must leave no deciphered copy in the temp folder.
  EXPECT_TRUE(fs::is_empty(root_ / "data/private/temp"));
}

TEST_F(CoverResetTest, ReadOnlyGalleryChangesNothing) {
  add_media();
  gallery::gallery_state().read_only = 8;
  // Taken after the flag is set, so any difference later comes from the post alone.
  const std::vector<std::string> before = snapshot();
  gallery::PageReply reply = post("reset=1&id=1");
  EXPECT_EQ(reply.body, "fail");
  EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(fs::exists(photo_cover_));
}

TEST_F(CoverResetTest, IdThatIsNotOneDecimalIdChangesNothing) {
  add_media();
  const std::vector<std::string> before = snapshot();
  // The id must be digits only. Lists, signs, a trailing blank and added SQL are each refused as a
  // whole: "1,2" does not reset image 1, and an empty id does not fall through to image 3, which
  // is in no album.
  for (const char* query : {"reset=1&id=", "reset=1", "reset=1&id=1 or 1=1", "reset=1&id=-3",
                            "reset=1&id=1,2", "reset=1&id=+1", "reset=1&id=1%20"}) {
    gallery::PageReply reply = post(query);
    EXPECT_EQ(reply.body, "fail") << query;
    EXPECT_EQ(reply.content_type, "text/plain; charset=utf-8") << query;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(fs::exists(photo_cover_));
  EXPECT_TRUE(fs::exists(video_cover_));
  EXPECT_TRUE(fs::exists(orphan_cover_));
}

TEST_F(CoverResetTest, StoredPathOutsideTheUploadTreeIsNotUsed) {
  // Each stored path with the file a cover path built from it would name.
  const std::pair<const char*, const char*> cases[] = {
      {"/_upload/../../x", "data/x_coi.png"},
      {"/_upload/2020/../../../y", "data/y_coi.png"},
      {"/_upload/2020/./z", "data/public/_data/2020/z_coi.png"},
      {"/_upload//2020/w", "data/public/_data/2020/w_coi.png"},
      {"/2020/v", "data/public/2020/v_coi.png"},
  };
  // Every case gets a row and id of its own, so an earlier case cannot affect a later one.
  int id = 10;
  for (const auto& [stored, target] : cases) {
    add_image({.id = id, .path = stored, .coi = "0"});
    // Some targets lie in folders the setup did not make, such as data/public/2020.
    fs::create_directories((root_ / target).parent_path());
    fs::path bystander = write(target, "keep");
    // The reply is still "ok": only the file is left alone. For "/_upload/../../x" the cover path
    // would climb from data/public/_data to data/x_coi.png, where the bystander lies.
    EXPECT_EQ(post("reset=1&id=" + std::to_string(id)).body, "ok") << stored;
    EXPECT_TRUE(fs::exists(bystander)) << stored;
    ++id;
  }
}

TEST_F(CoverResetTest, FailedUpdateKeepsTheCoverFile) {
  add_media();
  // With every update of the image table refused, this pins the order of steps: the row has to be
  // updated before the file is deleted. The other way round, the cover would be gone while the row
  // still had its old values.
  fail_when("UPDATE", "_images", "1");
  const std::vector<std::string> before = snapshot();
  for (const char* id : {"1", "2"}) {  // the geometry update and the cover update
    EXPECT_EQ(post(std::string("reset=1&id=") + id).body, "fail") << id;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(fs::exists(photo_cover_));
  EXPECT_TRUE(fs::exists(video_cover_));
}

}  // namespace
}  // namespace gallery_test
