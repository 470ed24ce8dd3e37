// The albums drop-down of the menubar (index page and search page): one item
// per top-level album with its counts, nested hidden sub-menus for the tree
// below it, the shown album highlighted and a closing line with the number
// of photos in albums. Also the "new" badge that album and image tiles share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/records.h"

namespace gallery {

// The drop-down HTML for `albums` (the cached album list, counts filled by
// sum_category_tree), with the top-level album whose id is exactly
// `current_album_id` highlighted and `images_in_albums` in the closing line.
// Album names are escaped; the snippets' translation marks are left for the
// page to resolve.
std::string render_album_menu(std::string current_album_id, int images_in_albums,
                              const std::vector<CategoryRecord>& albums);

// The same, written into *out; returns out.
std::string* render_album_menu(std::string* out, std::string current_album_id, int images_in_albums,
                               const std::vector<CategoryRecord>& albums);

// The translated snippet imglastpng ("posted during the last 7 days") when
// `posted` is not negative and the current time is earlier than `posted` +
// 604800 seconds; else "".
std::string recent_badge(int64_t posted);

}  // namespace gallery
