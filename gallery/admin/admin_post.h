// The forms of the administration pages, all posted to /admin.html: the
// router runs the action of the posting page (page= of the query), then
// shows that page again with the action's message box, in the
// administration frame, as HTML. The folder import list answers JSON itself.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// One posted form while its action runs.
struct AdminPost {
  PageRequest request;
  std::string page;  // page= of the query
  std::string info;  // the message box the action chose, or ""
  std::string text;  // the page shown again, as the action's builder made it
};

// An action of one page. It returns true when it wrote the whole reply
// itself; then the router adds nothing.
using AdminPostAction = bool (*)(AdminPost* post, PageReply* reply);

// Runs the action of page= and answers; always leaves a body and a type.
// A page without an action answers an empty "text/html" body. Returns 0.
int handle_admin_post(PageRequest request, PageReply* reply);

}  // namespace gallery
