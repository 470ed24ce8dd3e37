// The frame of the index page: the head with the gallery title, the banner,
// the menubar (albums, the tag menu placeholder, the special listings, the
// quick search, the user's entry) and the placeholders of the content,
// which the index page handler and the content area fill afterwards.
#pragma once

#include <string>
#include <string_view>

#include "storage/listing_query.h"

namespace gallery {

// Where the menubar leaves room for the album menu, which runs to a
// megabyte in a large gallery: the page puts the menu in last
// (put_album_menu), so that its own fills and its translation neither
// search those bytes nor touch an album name. Escaped text never holds a
// "<", so only the system's markup can write this.
inline constexpr std::string_view kAlbumMenuSlot = "<!--album menu-->";

// The same for the tag menu (tag_menubar.h), two megabytes with every tag
// of a large gallery; it follows the album menu.
inline constexpr std::string_view kTagMenuSlot = "<!--tag menu-->";

// Writes the frame for the view `query` into *page, with kAlbumMenuSlot in
// place of the album menu, which goes into *album_menu, and kTagMenuSlot
// for the tag menu, which the page picks; its translation marks are left
// for the handler that finishes the page. Returns 0.
int render_index_frame(IndexQuery query, std::string* page, std::string* album_menu);

// The menubar of the frame (kAlbumMenuSlot, with the album menu of
// query.category written into *album_menu; kTagMenuSlot; special
// listings, quick search with query.q, the user's entry), as the index and
// search pages show it. Returns 0.
int render_index_menubar(const IndexQuery& query, std::string* out, std::string* album_menu);

// Puts `album_menu` and `tag_menu` (both finished) at their slots of the
// finished *page (every fill done and its marks translated).
void put_menus(std::string* page, std::string_view album_menu, std::string_view tag_menu);

// Readies the frame *page around a long index (the GPS places, the tag
// index), which stands in place of a listing: the listing's parts are left
// empty. The page shows the menu of all tags.
void fill_long_index_frame(std::string* page);

}  // namespace gallery
