// The URLs of the view a listing shows, on the index page and on the picture
// page, rebuilt from its IndexQuery so that links keep the visitor in it.
//
// Every value a URL carries is percent-encoded (commas stay, so id lists
// read back as they were written): a URL comes out inert whatever the query
// held, and is still a text to escape for the attribute it goes into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/calendar_params.h"
#include "storage/listing_query.h"

namespace gallery {

// One query value as these URLs write it: every byte but A-Z a-z 0-9
// - . _ ~ and "," becomes %XX.
std::string url_query_value(std::string_view value);

// The quick-search words of an IndexQuery (form-decoded text) as a query
// value, which the next request decodes back to the same words.
std::string url_search_words(std::string_view q);

// "./index.html?..." of the view, or "" for the start listing. The view is
// the first of favorites, most_visited, recent_pics, no_tag, longitude (with
// latitude), list, tags, gps, q and search that is set, then the album
// ("category="), the date list (posted_list before created_list; "home=1"
// leads when nothing came before it) and recent_cats.
std::string build_index_url(IndexQuery query);

// "./picture.html?..." of the view: the same first view (else the album,
// "category=" with maybe an empty value), then posted_list or created_list,
// recent_cats, and the cal= and week= values of the whole query string. The
// caller appends the image parameter.
std::string build_picture_url(IndexQuery query);

// "&cal=" and the text of `params`'s view; "" when there is none.
std::string calendar_view_parameter(const CalendarParams& params);

// "&listing=" and the stamp of the listing a picture link shows (the index
// session's, so that the picture page shows that listing whatever another
// tab showed since); "" for 0, which names none.
std::string listing_parameter(int64_t listing);

}  // namespace gallery
