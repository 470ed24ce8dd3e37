// The tag menubars of the index page: the tags of the current listing, and
// all tags. The items of both are built from snippets and cached in the
// gallery state (result_tags_html, all_tags_html) until a content change
// clears them; the menu around them is made for each request, in its
// language. What comes out is finished: no mark or placeholder left.
#pragma once

#include <string>

namespace gallery {

// The tags linked to the images of the current listing that have images.
void tag_menubar_for_results(std::string* out);

// Every tag that has images; reads the tag list when it is not cached.
void tag_menubar_all(std::string* out);

}  // namespace gallery
