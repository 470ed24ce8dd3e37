// The process-wide gallery state over a fresh database, for the page parts
// that read it: the data-access objects use the fixture's handle, the index
// snippets are loaded, and the state's caches are emptied before and after
// each case.
#pragma once

#include <string>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "support/gallery_db_fixture.h"

namespace gallery_test {

class ShownGalleryFixture : public GalleryDbFixture {
 protected:
  void SetUp() override {
    GalleryDbFixture::SetUp();
    gallery::gallery_db().set_handle(handle_);
    gallery::image_db().set_handle(handle_);
    gallery::language_store().load_snippet_file(gallery::kIndexSnippets);
    saved_gallery_ = state.gallery;
    state.clear_gallery_caches();
  }
  void TearDown() override {
    state.clear_gallery_caches();
    state.result_query = gallery::IndexQuery();
    state.gallery = saved_gallery_;
    gallery::gallery_db().set_handle(nullptr);
    gallery::image_db().set_handle(nullptr);
    GalleryDbFixture::TearDown();
  }

  gallery::GalleryState& state = gallery::gallery_state();
  std::string saved_gallery_;
};

}  // namespace gallery_test
