// The bar of page links under a paged listing: First and Previous, one link
// per page, Next and Last.
#pragma once

#include <string>

namespace gallery {

// Sets *out to the bar of a listing of `total` items shown `size` at a time,
// the page holding item `start` being current: "<div class=\"navigationBar\">",
// the snippets navbar_URL_FIRST(_span), navbar_page / navbar_curr for every
// page and navbar_URL_NEXT(_span), then "{$display100}</div>", which the
// caller fills or clears. Each link is `base` + "&start=" + the first item of
// its page, escaped for the attribute it goes into. The bar is empty when
// `size` is not positive or `total` fits on one page. A negative `start`
// counts as 0. Translation marks are left for the page.
void build_navigation_bar(std::string* out, std::string base, int total, int start, int size);

}  // namespace gallery
