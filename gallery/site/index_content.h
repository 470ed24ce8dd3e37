// The content area of a listing on the index page: the sort title, the
// navigation bar of the block, the sub-album tiles of an album or the
// message of a search that found nothing, the first page of thumbnails and
// the script data that loads the further pages while the visitor scrolls.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// Fills the content placeholders of the index frame in *page for the
// listing `query`, refreshing the index session's images when the listing
// changed. *count is left as the caller set it (0) unless a calendar
// selection counted its images. Returns 0.
int render_index_content(IndexQuery query, int* count, std::string* page);

}  // namespace gallery
