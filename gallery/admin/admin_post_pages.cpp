#include "admin/admin_post_pages.h"

namespace gallery {

// Until the GET side's page builders are linked in, a posted form answers
// its message box alone, so that the action's outcome still reaches the user.

void show_album_list_page(const PageRequest& /*request*/, const std::string& info,
                          std::string* text) {
  *text = info;  // render_album_list_page
}

void show_album_move_page(const PageRequest& /*request*/, const std::string& info,
                          std::string* text) {
  *text = info;  // render_album_move_page
}

void show_album_page(const PageRequest& /*request*/, const std::string& info, std::string* text) {
  *text = info;  // render_album_page
}

void show_config_page(const std::string& /*page*/, const PageRequest& /*request*/,
                      const std::string& info, std::string* text) {
  *text = info;  // render_config_page
}

void frame_admin_page(const std::string& /*page*/, std::string* /*text*/) {
  // fill_admin_frame
}

}  // namespace gallery
