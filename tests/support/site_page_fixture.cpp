/*
 * Puts process-wide state into a known condition for page tests and takes it back afterwards. Both
 * fixtures save the page state before set_up_page_texts changes the gallery name, and restore it
 * after the clock and folders are reset. The database variant does the same inside
 * ImageDbFixture's own set-up and tear-down, because the storage services borrow that fixture's
 * handle.
 */
#include "support/site_page_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "platform/clock.h"
#include "platform/root_folder.h"
#include "site/thumbnail_view.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

std::string set_up_page_texts() {
  std::string pattern = (fs::temp_directory_path() / "site-XXXXXX").string();
  // mkdtemp replaces the six X in place, so `pattern` is the real folder name from here on. On
  // failure nothing else has been changed yet.
  if (mkdtemp(pattern.data()) == nullptr) return "";
  fs::create_directories(pattern + "/template/locales");
  gallery::platform::set_folders_for_tests(pattern, pattern + "/user");
  gallery::language_store().set_language("none");
  gallery::language_store().load_snippet_file(1250);
  gallery::language_store().load_snippet_file(1270);
  gallery::platform::set_clock_for_tests(kFixedNow);
  gallery::gallery_state().gallery = "public";
  return pattern;
}

void tear_down_page_texts(const std::string& root) {
  gallery::platform::reset_clock_for_tests();
  gallery::platform::set_folders_for_tests("", "");
  // The root is empty when set-up could not make a folder, and then there is nothing to remove.
  if (!root.empty()) fs::remove_all(root);
}

}  // namespace

SavedPageState::SavedPageState() {
  const gallery::GalleryState& state = gallery::gallery_state();
  gallery_ = state.gallery;
  sort_code_ = state.sort_code;
  display_ = state.display;
  default_order_ = state.default_order;
  last_day_heading_ = state.last_day_heading;
  width_ = gallery::thumbnail_view().width;
  height_ = gallery::thumbnail_view().height;
}

SavedPageState::~SavedPageState() {
  gallery::GalleryState& state = gallery::gallery_state();
  state.gallery = gallery_;
  state.sort_code = sort_code_;
  state.display = display_;
  state.default_order = default_order_;
  state.last_day_heading = last_day_heading_;
  gallery::thumbnail_view().width = width_;
  gallery::thumbnail_view().height = height_;
}

void SitePageFixture::SetUp() {
  saved_.emplace();
  root_ = set_up_page_texts();
  ASSERT_FALSE(root_.empty());
}

void SitePageFixture::TearDown() {
  tear_down_page_texts(root_);
  saved_.reset();
}

void SitePageDbFixture::SetUp() {
  ImageDbFixture::SetUp();
  saved_.emplace();
  root_ = set_up_page_texts();
  ASSERT_FALSE(root_.empty());
  gallery::gallery_db().set_handle(handle_);
  gallery::image_db().set_handle(handle_);
  gallery::gallery_state().clear_gallery_caches();
}

void SitePageDbFixture::TearDown() {
  // The services must let go of the handle before ImageDbFixture's TearDown runs, so this part
  // comes first.
  gallery::gallery_state().clear_gallery_caches();
  gallery::gallery_db().set_handle(nullptr);
  gallery::image_db().set_handle(nullptr);
  tear_down_page_texts(root_);
  saved_.reset();
  ImageDbFixture::TearDown();
}

}  // namespace gallery_test
