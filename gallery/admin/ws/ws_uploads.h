// /ws.php methods of the folder import page: what is left to import from an
// album's folder, and the albums' new counts once a run of imports ends.
#pragma once

#include "base/page_request.h"

namespace gallery {

// GET upload.complete (id= album ids, ids= image ids): the caches are
// dropped, the albums' covers settled, and each album's count answered.
void ws_upload_complete(const PageRequest& request, PageReply* reply);

// GET upload.pending (id= one album): how many media files of the album's
// folder are in the album and how many are still to import. An id that
// names no album with a folder answers {"stat":"error"} without a scan.
void ws_upload_pending(const PageRequest& request, PageReply* reply);

}  // namespace gallery
