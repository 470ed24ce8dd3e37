// The actions of the tags page, posted to /admin.html?page=tags: rename,
// duplicate or merge the tags of a form (mode= in the query), delete the
// ticked tags, or add one; then the tags page is shown again with the
// message of the addition.
#pragma once

#include "admin/admin_post.h"

namespace gallery {

// An AdminPostAction: leaves the page in post->text for the router to frame.
bool post_tags(AdminPost* post, PageReply* reply);

}  // namespace gallery
