// The two dispatchers: page number -> handler, one table per method.
#pragma once

#include "base/page_request.h"

namespace gallery {

// 0 when a GET handler ran, 1 when the path has no GET page (reply untouched).
int dispatch_get(const PageRequest& request, PageReply* reply);

// Always 0; a path without a POST page leaves the reply empty.
int dispatch_post(PageRequest request, PageReply* reply);

// Page numbers that have a handler for each method (for tests and the host).
// Hands the site the administration page it shows itself (the add-photos
// page, the start page of a gallery without albums). Run at "init".
void link_pages();

bool has_get_page(int page_id);
bool has_post_page(int page_id);

}  // namespace gallery
