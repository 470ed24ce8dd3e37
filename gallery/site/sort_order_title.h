// Which sort order an image listing of the index page uses, and the heading
// that names it above the thumbnails. The current sort code is remembered in
// the gallery state: a sort-box choice sticks for the following listings
// until another choice or a special listing clears it.
//
// Headings are snippet texts (an h2 of class "calendarTitle" with a
// translation mark), resolved later with the page.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// The heading of the listing's order; updates GalleryState::sort_code, and
// sets *code only when an album's own order has a code. The caller uses
// *code when it is not empty, else the updated sort code, as the listing's
// image_order.
std::string sort_order_title(IndexQuery query, std::string* code);

// The heading of an order written as SQL: the first of the known terms
// (date_available DESC/ASC, date_creation DESC/ASC, file, name, hit, then
// "rank asc") found in the text, case-sensitively; "" for none.
std::string order_clause_title(std::string order_by);

// The heading of album `album_id`'s own image order (from the cached album
// list): "rank asc" is the manual order (code "998"); otherwise the heading
// of its first term, with the code of a date order ("5" to "8"). An album
// without an order gives "" and leaves *code alone.
std::string category_order_title(std::string album_id, std::string* code);

}  // namespace gallery
