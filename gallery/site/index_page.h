// The index page handler ("/", "" and "/index.html", GET and POST): the
// small actions the index page's scripts request with act= (media player,
// caddie, download box, archive build with its progress and cancel), and
// the index page itself: the frame with the home page's album tiles or the
// content of a listing, the page title and the action bar.
#pragma once

#include "base/page_request.h"

namespace gallery {

// Fills the reply; returns 0 (1 is kept for the account forms, which reply
// with their own form).
int render_index_page(PageRequest request, PageReply* reply);

}  // namespace gallery
