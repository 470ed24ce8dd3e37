// A small chosen gallery for the batch manager's tests, shown through the
// process's services with the administration snippets loaded, no
// translations (every mark shows its English key) and alice as the user.
//
// albums: 1 Travel > 2 Europe > 3 Paris;  4 Family
// tags:   1 sea, 2 sky, 3 "quote"&<b>
//
// id file        name       author  w x h        ratio  tenths  created     posted      albums tags
// 1  red.jpg     Red car    Ann     4000 x 3000  1.333  25      1965-06-15  2020-01-10  1      1,2
// 2  tall.jpg    Tall       Bob     3000 x 4000  0.75   1       1968-02-01  2020-01-10  2      2
// 3  square.jpg  R&D notes  Ann     1000 x 1000  1      25      2019-03-07  2021-05-01  3      -
// 4  wide.jpg    Wide       Cara    1500 x 1000  1.5    1       2020-08-01  2021-05-01  -      1
// 5  clip.mp4    Clip       -       160 x 120    1.333  1       2021-01-01  2021-05-01  1      -
//
// caddie: alice 2, bob 3.  favorites: alice 1, bob 4.
// The latest import (posting day of image 5) is 2021-05-01: images 3, 4, 5.
#pragma once

#include <string>
#include <vector>

#include "admin/batch/batch_manager_page.h"
#include "admin/batch/batch_manager_state.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "support/site_page_fixture.h"

namespace gallery_test {

class BatchFixture : public SitePageDbFixture {
 protected:
  void SetUp() override {
    SitePageDbFixture::SetUp();
    if (HasFatalFailure()) return;
    gallery::language_store().load_snippet_file(gallery::kAdminSnippets);
    saved_user_ = state().user;
    state().user = "alice";
    state().reset_orphan_count();
    state().clear_slider_values();
    gallery::batch_manager_state().reset();

    add_album(1, "Travel");
    add_album(2, "Europe", 1);
    add_album(3, "Paris", 2);
    add_album(4, "Family");
    add_tag(1, "sea");
    add_tag(2, "sky");
    add_tag(3, "\"quote\"&<b>");
    struct Row {
      int64_t id;
      const char* file;
      const char* name;
      const char* author;
      int width, height, tenths;
      int64_t created, posted;
      const char* ext;
    };
    const Row rows[] = {
        {1, "red.jpg", "Red car", "Ann", 4000, 3000, 25, utc_time(1965, 6, 15, 9),
         utc_time(2020, 1, 10, 8), "jpg"},
        {2, "tall.jpg", "Tall", "Bob", 3000, 4000, 1, utc_time(1968, 2, 1, 12),
         utc_time(2020, 1, 10, 9), "jpg"},
        {3, "square.jpg", "R&D notes", "Ann", 1000, 1000, 25, utc_time(2019, 3, 7, 10),
         utc_time(2021, 5, 1, 7), "jpg"},
        {4, "wide.jpg", "Wide", "Cara", 1500, 1000, 1, utc_time(2020, 8, 1, 10),
         utc_time(2021, 5, 1, 8), "jpg"},
        {5, "clip.mp4", "Clip", nullptr, 160, 120, 1, utc_time(2021, 1, 1, 10),
         utc_time(2021, 5, 1, 9), "mp4"},
    };
    for (const Row& r : rows) {
      TestImage image;
      image.id = r.id;
      image.file = r.file;
      image.name = r.name;
      if (r.author) image.author = r.author;
      image.width = r.width;
      image.height = r.height;
      image.ratio = static_cast<double>(r.width) / r.height;
      image.filesize = r.tenths;
      image.date_creation = r.created;
      image.date_available = r.posted;
      image.ext = r.ext;
      image.path = std::string("/_upload/Photos-1/") + r.file;
      add_image(image);
    }
    link_album(1, 1);
    link_album(2, 2);
    link_album(3, 3);
    link_album(5, 1);
    link_tag(1, 1);
    link_tag(1, 2);
    link_tag(2, 2);
    link_tag(4, 1);
    add_caddie("alice", 2);
    add_caddie("bob", 3);
    add_favorite("alice", 1);
    add_favorite("bob", 4);
  }

  void TearDown() override {
    gallery::batch_manager_state().reset();
    state().clear_slider_values();
    state().reset_orphan_count();
    state().user = saved_user_;
    SitePageDbFixture::TearDown();
  }

  static gallery::GalleryState& state() { return gallery::gallery_state(); }

  // A request of the batch manager page.
  static gallery::PageRequest request(const std::string& query, const std::string& body = "") {
    gallery::PageRequest r;
    r.path = "/admin.html";
    r.query = "page=batch_manager&" + query;
    r.body = body;
    r.host = "public.localhost";
    return r;
  }

  // The batch manager page built for one request.
  static std::string page(const std::string& query, const std::string& body = "") {
    std::string out;
    gallery::render_batch_manager_page(&gallery::batch_manager_state(), request(query, body), "",
                                       &out);
    return out;
  }

  std::string saved_user_;
};

}  // namespace gallery_test
