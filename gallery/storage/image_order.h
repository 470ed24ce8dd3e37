// Image orders stored in the database (the gallery's `order_by` setting and
// an album's `image_order`) as a list of known criteria. A stored text only
// ever reaches SQL through this parser: the ORDER BY clause is rebuilt from
// the parsed criteria, so no stored text is pasted into a statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gallery {

// The columns an image order may name.
enum class OrderColumn { kFile, kName, kDateCreation, kDateAvailable, kHit, kRank };

struct OrderCriterion {
  OrderColumn column = OrderColumn::kFile;
  bool descending = false;
  bool operator==(const OrderCriterion&) const = default;
};

// Parses one or more comma-separated criteria, each a column among file,
// name, date_creation, date_available, hit and rank followed by ASC or DESC
// (any case, blanks and tabs around). With `with_order_by` the list must be
// preceded by the words ORDER BY. Returns false, leaving *out empty, for any
// other text, including "".
bool parse_image_order(std::string_view text, bool with_order_by, std::vector<OrderCriterion>* out);

// " ORDER BY a.hit DESC, a.id ASC ": the clause for `criteria` over the
// alias "a" of `_images`, the rank criterion written as `rank_column` ("a.id"
// for the gallery's default order, "b.rank" for an album's manual order).
// "" for an empty list.
std::string order_by_clause(const std::vector<OrderCriterion>& criteria,
                            std::string_view rank_column);

// The gallery's order when nothing valid is stored: date_creation DESC,
// file ASC.
std::vector<OrderCriterion> default_image_order();

}  // namespace gallery
