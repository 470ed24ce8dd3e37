// "/page.html": the next page of 20 thumbnails of the current listing,
// which the index page's script appends to the grid while the visitor
// scrolls.
#pragma once

#include "base/page_request.h"

namespace gallery {

// Answers page= N of the listing the index session shows: the images at
// positions start + 20 N to start + 20 N + 19 of the current result list,
// as thumbnail items ("text/html"), or " " when there are none. A page
// number that is not a decimal number, or one past the list, answers " "
// and changes nothing. With listing= (the stamp the index page gave its
// listing) the page goes on with that listing, made the kept one again when
// another was built since; a stamp of no remembered listing answers " ".
// Returns 0.
int render_thumbnail_page(PageRequest request, PageReply* reply);

}  // namespace gallery
