// /ws.php methods that delete: one image with its files, the current user's
// caddie, and the images that belong to no album with their files.
#pragma once

#include "base/page_request.h"

namespace gallery {

// GET delete.images (id= exactly one decimal image id): "ok", or the error
// list of the failure; anything but one id deletes nothing.
void ws_delete_image(const PageRequest& request, PageReply* reply);
// GET empty_caddie: empties the current user's caddie; "ok".
void ws_empty_caddie(const PageRequest& request, PageReply* reply);
// GET delete_orphans: deletes the images in no album and their files; "ok".
void ws_delete_orphans(const PageRequest& request, PageReply* reply);

}  // namespace gallery
