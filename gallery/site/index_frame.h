// The frame of the index page: the head with the gallery title, the banner,
// the menubar (albums, the tag menu placeholder, the special listings, the
// quick search, the user's entry) and the placeholders of the content,
// which the index page handler and the content area fill afterwards.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// Writes the frame for the view `query` into *page; its translation marks
// are left for the handler that finishes the page. Returns 0.
int render_index_frame(IndexQuery query, std::string* page);

// The menubar of the frame (album menu, "{$menubar_tags}" left for the tag
// menu, special listings, quick search with query.q, the user's entry), as
// the index and search pages show it. Returns 0.
int render_index_menubar(const IndexQuery& query, std::string* out);

// Readies the frame *page around a long index (the GPS places, the tag
// index), which stands in place of a listing: the listing's parts are left
// empty and "{$menubar_tags}" gets the menu of all tags.
void fill_long_index_frame(std::string* page);

}  // namespace gallery
