// The tag index of the index page (tags=all): every tag as a cloud, or with
// display_mode=letters grouped into boxes by initial. Chinese names are
// grouped under the Latin initial of their Mandarin reading.
#pragma once

#include <string>
#include <vector>

#include "base/page_request.h"
#include "storage/records.h"

namespace gallery {

// The initial of a tag name: its first character (a whole code point, so a
// name that starts outside the Basic Multilingual Plane keeps a valid
// character), an ideograph U+4E00..U+9FA5 replaced by the initial of its
// reading; the letters a to z then in upper case. "" for an empty name.
std::string tag_initial(const std::string& name);

// The tags in list order: with display_mode=letters (exactly) in the query
// string, one "tags_letters" box per initial, in byte order of the
// initials, each listing its tags in list order; otherwise the cloud, one
// blank and <div id="fullTagCloud"> holding an item per tag. Tags with
// images link to their listing, the others are plain text. Names are
// escaped.
std::string build_tag_letters(const std::string& query, const std::vector<TagRecord>& tags);

// The content of the tag index in the index frame *page: the menu of all
// tags, the listing parts left empty; the tag index, which the caller puts
// in {$CATEGORIES} once the page's other fills are done (so that they
// search the frame, not the long index), in *categories.
void fill_tag_index_content(const PageRequest& request, std::string* page, std::string* categories);

}  // namespace gallery
