// /ws.php: the JSON service the administration scripts talk to. Both halves
// choose the method by its exact name (method=) from a table, one line per
// method; every handled method answers "text/plain; charset=utf-8".
#pragma once

#include "base/page_request.h"

namespace gallery {

// One method: reads its parameters from the request and writes the body.
using WebServiceMethod = void (*)(const PageRequest& request, PageReply* reply);

// GET: method= of the query only. A method it does not know leaves body and
// type empty. Returns 0.
int handle_ws_get(PageRequest request, PageReply* reply);

// POST: method= of the query, else of the body. A method it does not know
// (also an empty one) empties the album and tag caches, drops the index
// page's listing and answers "ok". Returns 0.
int handle_ws_post(PageRequest request, PageReply* reply);

}  // namespace gallery
