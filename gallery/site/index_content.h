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
// selection counted its images. The sub-album tiles are written into
// *album_tiles, with kAlbumTilesSlot (album_thumbnails.h) in their place
// when there are any; *album_tiles is "" otherwise. The tag menu of the
// listing (finished, for kTagMenuSlot of index_frame.h) goes into
// *tag_menu. Returns 0.
int render_index_content(IndexQuery query, int* count, std::string* page, std::string* album_tiles,
                         std::string* tag_menu);

}  // namespace gallery
