// The forms of the album list page (page=cat_list): a new album under the
// page's album, the automatic order of the albums, and a dragged order.
#pragma once

#include "admin/admin_post.h"

namespace gallery {

// act= of the query: "submitAdd", "submitAutoOrder" or "submitManualOrder";
// parent_id= the album the page shows (empty: the top level). Shows the
// album list again with the action's message.
bool post_album_list(AdminPost* post, PageReply* reply);

}  // namespace gallery
