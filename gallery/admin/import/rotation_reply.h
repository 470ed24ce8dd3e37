// "/rotate.html": by how many degrees an image file must be turned for
// display, from its EXIF orientation.
#pragma once

#include "base/page_request.h"

namespace gallery {

// The file is the query string, or its part after a further "?" (so that
// "/rotate.html?" + path and "/rotate.html?./local_file?" + path name the
// same file), decoded as a local path. Body "90" (orientation 6), "-90" (8),
// "180" (3) or "0" (anything else, an unreadable file too); "text/html".
void rotation_reply(PageRequest request, PageReply* reply);

}  // namespace gallery
