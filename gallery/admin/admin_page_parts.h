// The builders of the administration pages. Each fills one page's template
// into a page text; the caller (the GET router, or the POST handler after an
// action) adds the frame where the page does not frame itself, resolves the
// translation marks in one pass and replies "text/html". The object has no
// data; admin_page_parts() hands out the one instance.
#pragma once

#include <cstdint>
#include <string>

#include "base/page_request.h"

namespace gallery {

class AdminPageParts {
 public:
  // The frame of every full administration page: title, read-only warning
  // and flag, head bar, side menu with the caddie and orphan counters, the
  // entry of `page_name` highlighted. Returns 0.
  int fill_admin_frame(std::string page_name, std::string* page);

  // The translated age of Unix time `t` ("today", "5 days", "2 months").
  std::string format_age(int64_t t);

  // The dashboard (template 1010), frame not included. Returns 0.
  int render_dashboard(PageRequest request, std::string info, std::string* page);

  // The album list of `parent_id=` (template 1040), frame not included.
  int render_album_list_page(PageRequest request, std::string info, std::string* page);
  // The breadcrumb of the album list (first id set) or of the album page
  // (second id set, links carrying "&properties=1"). Returns 0.
  int build_album_title_links(std::string first_id, std::string second_id, std::string* out);

  // The album move page (template 1050), frame not included. Returns 0.
  int render_album_move_page(PageRequest request, std::string info, std::string* page);

  // The configuration page (template 1080), frame not included. Returns 0.
  int render_config_page(std::string page_name, PageRequest request, std::string info,
                         std::string* page);
  // `selected="selected"` when `key` occurs in `text`, else "".
  std::string selected_if_contains(std::string text, std::string key);

  // The album page of `category=`: the image-order tab (template 1060) or,
  // with a non-empty `properties=`, the properties tab (template 1070);
  // frame included. `info` shows on the properties tab. Returns 0.
  int render_album_page(std::string page_name, PageRequest request, std::string info,
                        std::string* page);
  // The "image_order" list with the option whose value equals `key` marked.
  std::string build_image_order_options(std::string snippet, std::string key);
};

AdminPageParts* admin_page_parts();

// "year=" followed by the current year of the local clock: the statistics
// of this year.
std::string current_year_query();

}  // namespace gallery
