// The GPS places of the index page (gps=1): one box per whole-degree cell
// of longitude and latitude that holds images with a position, with an
// image of the cell, its photo count, a link to the cell's listing and a
// link that shows another image of the cell (act=refresh).
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// The boxes of every cell, in the storage's order (by longitude, then
// latitude); "" when no image has a position. A cell is the floor of both
// coordinates, so places south and west of 0 lie in their own cells. The
// query string is not read.
std::string build_gps_places(const std::string& query);

// The content of the GPS places in the index frame *page: the menu of all
// tags, the listing parts left empty; the boxes, which the caller puts in
// {$CATEGORIES} once the page's other fills are done, in *categories.
void fill_gps_places_content(std::string* page, std::string* categories);

// act=refresh: another image of the cell at the corner longitude=,
// latitude= than currid= becomes the cell's representative. Replies
// {"currid": its id, "src": its thumbnail URL}, or an empty "currid" and
// "src" "1" when the cell has no other image.
void gps_refresh_reply(const PageRequest& request, PageReply* reply);

}  // namespace gallery
