/*
 * Forwards each call to the shared AdminPageParts instance, so that the code handling posted forms
 * reaches the GET side's builders through plain functions; their int results are dropped.
 */
#include "admin/admin_post_pages.h"

#include "admin/admin_page_parts.h"

namespace gallery {

void show_album_list_page(const PageRequest& request, const std::string& info, std::string* text) {
  admin_page_parts()->render_album_list_page(request, info, text);
}

void show_album_move_page(const PageRequest& request, const std::string& info, std::string* text) {
  admin_page_parts()->render_album_move_page(request, info, text);
}

void show_album_page(const std::string& page, const PageRequest& request, const std::string& info,
                     std::string* text) {
  admin_page_parts()->render_album_page(page, request, info, text);
}

void show_config_page(const std::string& page, const PageRequest& request, const std::string& info,
                      std::string* text) {
  admin_page_parts()->render_config_page(page, request, info, text);
}

// *text must already hold the page, because the frame is filled into its placeholders;
// handle_admin_post skips this call for an empty text.
void frame_admin_page(const std::string& page, std::string* text) {
  admin_page_parts()->fill_admin_frame(page, text);
}

}  // namespace gallery
