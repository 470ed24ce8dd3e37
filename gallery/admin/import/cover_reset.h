// The cover reset of "/lgc_edit_coi.html?reset=1&id=N": forgets the image's
// cover, takes its size and orientation anew from its media file, and deletes
// the cover file.
#pragma once

#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// Replies "ok" when the image's row was updated, else "fail" (also for an
// `id=` that is not a decimal id, which touches nothing). The cover file is
// deleted only after the update succeeded; a missing one is no error.
void reset_cover_image(PageRequest request, PageReply* reply);

// The same; when the image's size and orientation were stored anew, *updated
// receives the record written (id, width, height, rotation, the empty
// cover) so that copies of the image elsewhere can follow, and the result is
// 1; otherwise *updated is untouched and the result is 0.
int reset_cover_image(PageRequest request, PageReply* reply, ImageRecord* updated);

}  // namespace gallery
