// The advanced-search page of the index (search=1, and search=q when the
// posted form held no criterion): the form showing the criteria the gallery
// state holds, posting to ./index.html?search=q. Its date sliders arrive
// afterwards (act=slider, search_sliders.h).
#pragma once

#include <string>

#include "base/page_request.h"
#include "storage/listing_query.h"

namespace gallery {

// The tag and album lists of the form (their <option> elements), finished
// when built: the page holds a slot for each and puts them in after its
// own fills and translation (put_search_lists).
struct SearchLists {
  std::string tags;
  std::string albums;
};

// Sets *out to the page for the listing parameters `query`, with the error
// box when query.search is "q". Left in it: "{$title}", the translation
// marks, the album and tag menus' slots (index_frame.h) and the lists'
// slots, the album menu itself written into *album_menu and the lists into
// *lists. Every value from the criteria, the database or the request is
// escaped. The second argument is not used. Returns 0.
int render_search_page(IndexQuery query, std::string unused, std::string* out,
                       std::string* album_menu, SearchLists* lists);

// Replaces the slots of render_search_page's lists in *page by `lists`.
void put_search_lists(std::string* page, const SearchLists& lists);

// True when the index request shows the search form rather than a listing:
// search=1, or search=q with criteria that select nothing.
bool shows_search_form(const IndexQuery& query);

// The whole reply of the search form: render_search_page, the menu of all
// tags, the page title, the translation marks, then the lists and the album
// menu; "text/html".
void compose_search_page(const IndexQuery& query, PageReply* reply);

}  // namespace gallery
