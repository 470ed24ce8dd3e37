// The title line above a listing on the index and picture pages, which is
// at the same time a breadcrumb: Home, then the view (an album path,
// Favorites, a tag, a search ...) as links, and a badge with the number of
// items.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// Sets *out to "<h2 id=\"titleh2\" >" + the crumbs + "</h2>" for the view
// `query` on page `page_name` ("index.html" or "picture.html"). `image_id`
// is the image shown on the picture page and "" on the index page, where
// the badge with `count` follows the crumbs. Each crumb is the snippet
// sub_title_a; names are translation marks, left for the page, or stored
// names and values escaped as HTML text; URLs carry their values
// percent-encoded and are escaped for the attribute. On the picture page
// the view's cal=, week=, start=, posted= and date-list parameters ride
// along on the links of the view.
void build_page_title(std::string* out, std::string page_name, IndexQuery query,
                      std::string image_id, int count);

}  // namespace gallery
