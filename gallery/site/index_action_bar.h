// The links of the index page's action bar: the link of the view being
// shown (the base of the size switch and the calendar-mode buttons) and the
// entries of the sort box. The bar itself and the size switch are built by
// ThumbnailView (site/thumbnail_view.h), whose box they set.
//
// Every query value a link carries is percent-encoded; the links are then
// escaped for the attributes they fill.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// "./index.html?" + the first view parameter of the query that is set
// (favorites, most_visited, recent_pics, no_tag, longitude with latitude,
// list, tags, gps, q, search), then "category=" of the album; with neither,
// "./index.html?home=1". Returns out.
std::string* build_view_link(std::string* out, IndexQuery query);

// The eleven entries of the sort box, each linking to "./index.html?" +
// `view_query` + "&image_order=" + its code; the entry of the current code
// (`sort_code`, "9" for the most visited when none is set, "0" when the
// query's image_order is "998") is marked and has no link. A code that is
// not a decimal number from 0 to 10 marks nothing. Returns out.
std::string* build_sort_order_box(std::string* out, IndexQuery query, std::string sort_code,
                                  std::string view_query);

}  // namespace gallery
