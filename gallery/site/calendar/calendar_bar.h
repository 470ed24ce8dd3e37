// The replies of the month calendar while the visitor moves between its
// months without reloading the index page: the calendar bar (JSON with the
// month bar, the title and the previous/next links of the chosen month)
// and the calendar frame (the page of the month grid).
#pragma once

#include <string>

#include "base/page_request.h"
#include "storage/listing_query.h"

namespace gallery {

// The JSON object {"stat", "year", "nb_images", "title", "bar", "nav"} of
// the month that `query` names, every value a string: "year" is the value
// of the shown year's option in the page's year selector. Brings the index
// session in line with that month: its calendar month and its listing.
// Returns 0.
int calendar_bar_json(IndexQuery query, std::string* out);

// The index page's "act=bar": calendar_bar_json as "text/plain;
// charset=utf-8". Returns 0.
int calendar_bar_reply(IndexQuery query, PageReply* reply);

// The index page's "act=cal", the calendar frame page ("text/html"): the
// month grid of the index session's listing and calendar month. Returns 0.
int render_calendar_frame(PageReply* reply);

}  // namespace gallery
