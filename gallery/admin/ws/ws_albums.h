// /ws.php methods about albums and tags: the lists of the administration
// forms, a new album, a new random representative, and the albums that hold
// the photos the batch manager selected.
#pragma once

#include "base/page_request.h"

namespace gallery {

// GET categories.getAdminList: every album by uppercats with its full name.
void ws_album_admin_list(const PageRequest& request, PageReply* reply);
// GET tags.getAdminList: every tag by name with its image count.
void ws_tag_admin_list(const PageRequest& request, PageReply* reply);
// POST categories.add (parent=, name=): {"stat":"ok","result":{"info","id"}}
// or {"stat":"err"} (no name left, no such parent, failed insert).
void ws_add_album(const PageRequest& request, PageReply* reply);
// POST categories.refreshRepresentative (representative= of the query,
// category_id= of the body): another random image of the album as its cover.
void ws_refresh_representative(const PageRequest& request, PageReply* reply);
// POST categories.associated (photos=): the albums of the photos, unless the
// same set was answered last.
void ws_associated_albums(const PageRequest& request, PageReply* reply);

}  // namespace gallery
