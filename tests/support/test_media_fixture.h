// Tests on the shared test media: a temporary run tree (RunTreeFixture)
// with template/ copied from the source tree, filled by write_test_gallery,
// and the gallery then selected in this process as the host selects it at
// start-up ("c.html?act=init", then select_gallery of the gallery that
// gallery.ini names). After SetUp the process's services (gallery_db(),
// image_db(), gallery_state()) show the filled gallery, and the ImageDb
// fixture's helpers (exec, rows, value) work on the same database.
//
// For tests that load their own copy of the library (LoadedLibrary),
// fill_loaded_library does the same in that copy's run tree.
#pragma once

#include <string>

#include "support/loaded_library.h"
#include "support/run_tree_fixture.h"
#include "support/test_media.h"

namespace gallery_test {

class TestMediaFixture : public RunTreeFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The item or album with this key; fails the test when there is none.
  const MediaItem& item(const std::string& key) const;
  const MediaAlbum& album(const std::string& key) const;

  TestGallery media_;
};

// The gallery the host shows at start-up: "private" when
// data/public/db/gallery.ini says [gallery] pub_default=0, else "public".
std::string host_default_gallery(const std::string& root);

// Fills the loaded copy's run tree (its per-user folder is
// <root>/home/moorview) and selects the gallery through its exports as the
// host does. Returns 0, or -1 with *error.
int fill_loaded_library(const LoadedLibrary& library, TestGallery* out, std::string* error);

}  // namespace gallery_test
