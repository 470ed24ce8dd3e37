// The administration pages that a posted form is shown in again, with the
// message box of its action: the GET side's page builders.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// The album list (cat_list) with the message box `info`.
void show_album_list_page(const PageRequest& request, const std::string& info, std::string* text);
// The album move page (cat_move).
void show_album_move_page(const PageRequest& request, const std::string& info, std::string* text);
// The album page (album): properties or image order, with its own frame, the
// menu entry of `page` highlighted.
void show_album_page(const std::string& page, const PageRequest& request, const std::string& info,
                     std::string* text);
// The configuration page.
void show_config_page(const std::string& page, const PageRequest& request, const std::string& info,
                      std::string* text);
// The administration frame around *text, with `page` highlighted in the menu.
void frame_admin_page(const std::string& page, std::string* text);

}  // namespace gallery
