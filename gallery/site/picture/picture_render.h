// The picture page itself: the template filled with the position of the
// image in the current result list, the arrows, the action buttons, the
// title line and the viewer's item list. The page's script then talks to the
// picture page controller while the visitor browses.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// The 0-based position of the first `image_id` in the current result list
// (the list's length when it is not there) and whether the image is one of
// the user's favorites (1) or not (0). Returns 0 when found, 1 when not.
int locate_image(std::string image_id, int* position, int* favorite);

// Sets *page to the whole page for the request's id= (empty: "0") and the
// listing parameters of its query. slideshow= starts the slideshow only as
// "+play-true"; any other value reaches the page as "". Returns 0.
int render_picture_page(PageRequest request, std::string* page);

}  // namespace gallery
