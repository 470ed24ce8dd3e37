// page=configuration: the gallery's title, the largest file an import takes
// and the default order of the image listings.
#pragma once

#include <string>

#include "admin/admin_post.h"

namespace gallery {

// The terms of `terms` (a comma list) that the order boxes offer, in order
// and joined with ","; "rank asc" (an album's manual order) only `with_rank`.
// Terms are compared exactly; "" when none is left.
std::string offered_order_terms(const std::string& terms, bool with_rank);

// The stored default order: "ORDER BY " and the offered terms of `terms`
// (a comma list) joined with ","; "" when no term is left.
std::string default_order_setting(const std::string& terms);

// Stores the three settings and reloads them. A maximum file size that is
// not a whole number of megabytes from 1 on keeps the stored one and shows
// the error box; the other two are stored all the same.
bool post_configuration(AdminPost* post, PageReply* reply);

}  // namespace gallery
