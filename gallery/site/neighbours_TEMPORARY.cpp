// TEMPORARY stand-ins (see the header); deleted before hand-back.
#include "site/neighbours_TEMPORARY.h"

namespace gallery {

void zip_archive_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }
void zip_progress_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }
void zip_cancel_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }

}  // namespace gallery
