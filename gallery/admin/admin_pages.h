// The handler of every GET of "/admin.html": it reads `page=` and answers a
// small reply itself (storage size, media player box, image-rank items, the
// folder row and the folder browser), or builds the page through its
// builder, frames it where the page does not frame itself and resolves the
// translation marks. Unknown `page=` values get the dashboard.
#pragma once

#include "base/page_request.h"

namespace gallery {

// Always returns 0 and always leaves a body and a content type in *reply.
int render_admin_page(PageRequest request, PageReply* reply);

}  // namespace gallery
