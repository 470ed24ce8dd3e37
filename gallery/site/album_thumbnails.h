// The album tiles of the index page: one tile per album with its
// representative image, name, photo count, the sub-albums below it with
// their images, and the "new" badge of an album that received images during
// the last week. Tiles show the top-level albums (home page), the recently
// changed albums, or the direct sub-albums of the album shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/records.h"

namespace gallery {

// Fills *out with the tiles of the albums chosen from `albums` (the cached
// album list with its counts), inside the grid's list element; "" when no
// album has an image in or below it.
//  - `ids` empty: the top-level albums;
//  - `mode` "recent_cats": the albums of the comma list `ids`, in its
//    order, each named by its full path ("Travel/Italy/Rome");
//  - otherwise: the albums directly below those of `ids`.
// Names are escaped; the snippets' marks are resolved. Returns out.
std::string* build_album_thumbnails(std::string* out, std::string mode, std::string ids,
                                    const std::vector<CategoryRecord>& albums);

// Built tiles are finished: a page leaves this slot where they go and puts
// them in (put_album_tiles) after its own fills and its translation, which
// then neither search nor move them.
inline constexpr std::string_view kAlbumTilesSlot = "<!--album tiles-->";

// Replaces the page's kAlbumTilesSlot by `tiles`.
void put_album_tiles(std::string* page, std::string_view tiles);

}  // namespace gallery
