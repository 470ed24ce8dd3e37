// page=album: the two forms of the album page, the album's properties
// (properties= in the query: name, parent, description) and the order of
// its images (sort_order=: the gallery's default, the dragged ranks, or up
// to three order terms).
#pragma once

#include <string>

#include "admin/admin_post.h"

namespace gallery {

// The album's image order from the three selects: every offered term of
// `terms` (a comma list), in order, joined with ","; "" when none is left.
std::string album_image_order(const std::string& terms);

bool post_album(AdminPost* post, PageReply* reply);

}  // namespace gallery
