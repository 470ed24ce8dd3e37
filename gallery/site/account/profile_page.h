// The profile ("/index.html?profile=1"): the logged-in user's password and
// mail address (private gallery), the language (from the languages table
// only) and the default gallery that the host opens (gallery.ini).
#pragma once

#include <string>

#include "base/page_request.h"
#include "storage/listing_query.h"

namespace gallery {

// 1 when posted changes were applied (*html left empty), 0 when *html
// holds the profile form (with its error list after a refused change).
int render_profile(PageRequest request, std::string* html);

// The path of gallery.ini below the root folder.
std::string default_gallery_file();

// The index page with the profile form in it. False (nothing written)
// after applied changes: the caller then shows the home view.
bool show_profile_page(const PageRequest& request, const IndexQuery& query, PageReply* reply);

}  // namespace gallery
