// TEMPORARY: the archive replies of the index page until the zip build lands
// on main. Deleted before hand-back.
#pragma once

#include "base/page_request.h"

namespace gallery {

// act=zip, act=process_zip, act=cancel_zip.
void zip_archive_reply(PageReply* reply);
void zip_progress_reply(PageReply* reply);
void zip_cancel_reply(PageReply* reply);

}  // namespace gallery
