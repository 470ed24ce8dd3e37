// The advanced-search form as the index page receives it: the posted form
// read into the gallery state's SearchCriteria, and the box of search rules
// that the result listing shows above its thumbnails.
//
// Words and authors are kept as decoded text, the way names are stored, and
// bound to SQL as they are ("R&D" finds "R&D"); they are escaped where they
// are shown.
#pragma once

#include <string>

#include "base/page_request.h"
#include "storage/listing_query.h"

namespace gallery {

// Reads the posted form (the request body) and the page= value of the query
// string into *criteria. A request without a body changes nothing, so paging
// through the results keeps the last search. With subcats=1 the albums
// directly below the chosen ones join cat_all. `active` becomes "1" when
// words, authors, tags, albums or a narrowed date range are set. Returns 0.
int parse_search_form(PageRequest request, SearchCriteria* criteria);

// Sets *out to the snippet search_rules holding the list of the criteria's
// rules (words, authors, tags, date range, albums, sub-albums), every value
// escaped. Returns out.
std::string* search_rules_html(std::string* out, SearchCriteria criteria);

}  // namespace gallery
