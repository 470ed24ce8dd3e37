/*
 * Brings a temporary run tree to the state a started host works with: template/ copied, media
 * written, the start-up request sent and the default gallery selected. TestMediaFixture does this
 * through the process's own services, fill_loaded_library through the exports of a loaded copy. In
 * both, the gallery is selected only after write_test_gallery has filled its databases.
 */
#include "support/test_media_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/gallery_state.h"
#include "core/services.h"
#include "entry/request_entry.h"
#include "platform/ini_file.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"

namespace gallery_test {

void TestMediaFixture::SetUp() {
  RunTreeFixture::SetUp();
  // A fatal assertion in the base SetUp returns from that function only, so its outcome is checked
  // before root_ is used.
  if (HasFatalFailure() || IsSkipped()) return;
  std::error_code ec;
  std::filesystem::copy(TEST_SOURCE_DIR "/../template", root_ + "/template",
                        std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::string error;
  ASSERT_EQ(write_test_gallery(root_, "public", &media_, &error), 0) << error;

  // As the host starts: the start-up request, then the gallery it names.
  gallery::gallery_state().gallery.clear();
  gallery::run_control_request("act=init");
  ASSERT_EQ(gallery::select_gallery_named(host_default_gallery(root_).c_str()), 0);
  ASSERT_EQ(gallery::gallery_state().gallery, "public");
  // The switch reopened the database: the fixture's helpers follow it.
  handle_ = gallery::database_connection().handle();
  ASSERT_NE(handle_, nullptr);
  db_.set_handle(handle_);
  images_.set_handle(handle_);
}

void TestMediaFixture::TearDown() {
  // Both services drop the handle before the uinit request and the base teardown, so neither is
  // left holding it afterwards.
  gallery::gallery_db().set_handle(nullptr);
  gallery::image_db().set_handle(nullptr);
  gallery::GalleryState& state = gallery::gallery_state();
  state.clear_gallery_caches();
  state.gallery.clear();
  state.user.clear();
  gallery::run_control_request("act=uinit");
  RunTreeFixture::TearDown();
}

const MediaItem& TestMediaFixture::item(const std::string& key) const {
  const MediaItem* found = media_.item(key);
  if (found == nullptr) {
    ADD_FAILURE() << "no media item " << key;
    // ADD_FAILURE does not leave the function, so the caller still needs a valid reference; a
    // static object outlives the call.
    static const MediaItem kNone;
    return kNone;
  }
  return *found;
}

const MediaAlbum& TestMediaFixture::album(const std::string& key) const {
  const MediaAlbum* found = media_.album(key);
  if (found == nullptr) {
    ADD_FAILURE() << "no album " << key;
    static const MediaAlbum kNone;
    return kNone;
  }
  return *found;
}

std::string host_default_gallery(const std::string& root) {
  const std::string flag = gallery::platform::read_ini_string(root + "/data/public/db/gallery.ini",
                                                              "gallery", "pub_default", "1");
  // Only the exact text "0" gives "private"; "1", "2" or an empty value all give "public".
  return flag == "0" ? "private" : "public";
}

int fill_loaded_library(const LoadedLibrary& library, TestGallery* out, std::string* error) {
  if (!library.loaded()) {
    *error = "the library is not loaded: " + library.error();
    return -1;
  }
  const std::string root = library.root();
  gallery::platform::set_folders_for_tests(root, root + "/home/moorview");
  std::error_code ec;
  std::filesystem::copy(TEST_SOURCE_DIR "/../template", root + "/template",
                        std::filesystem::copy_options::recursive, ec);
  int rc = ec ? -1 : write_test_gallery(root, "public", out, error);
  if (ec) *error = "cannot copy template/: " + ec.message();
  // Cleared before rc is checked, so that a failed fill does not leave this process pointing at
  // the copy's tree.
  gallery::platform::set_folders_for_tests("", "");
  if (rc != 0) return rc;
  library.get("c.html?act=init");
  if (library.select_gallery(host_default_gallery(root).c_str()) != 0) {
    *error = "select_gallery failed";
    return -1;
  }
  return 0;
}

}  // namespace gallery_test
