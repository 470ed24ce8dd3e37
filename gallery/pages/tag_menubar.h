// The tag menubars of the index page: the tags of the current listing, and
// all tags. Both are built from snippets and cached in the gallery state
// (result_tags_html, all_tags_html) until a content change clears them.
#pragma once

#include <string>

namespace gallery {

// The tags linked to the images of the current listing that have images.
std::string tag_menubar_for_results(std::string* out);

// Every tag that has images; reads the tag list when it is not cached.
std::string tag_menubar_all(std::string* out);

}  // namespace gallery
