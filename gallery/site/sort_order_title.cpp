/*
 * Settles the heading of a listing's sort order and keeps the sort code remembered in the gallery
 * state in step with it. sort_order_title takes one of three routes: no order requested, where a
 * special listing or an album's own order may decide; the reset code "0"; or a requested or
 * remembered code, looked up by code_title. Orders held as SQL text, an album's or the gallery's
 * default, are named by order_clause_title instead.
 */
#include "site/sort_order_title.h"

#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"

namespace gallery {
namespace {

// The heading snippet of a sort code; nullptr for a code without one.
const char* code_title(const std::string& code) {
  static constexpr struct {
    const char* code;
    const char* title;
  } kTitles[] = {
      {"1", "title_file_AZ"},    {"2", "title_file_ZA"},    {"3", "title_title_AZ"},
      {"4", "title_title_ZA"},   {"5", "title_created_NO"}, {"6", "title_created_ON"},
      {"7", "title_posted_NO"},  {"8", "title_posted_ON"},  {"9", "title_visits_HL"},
      {"10", "title_visits_LH"}, {"998", "title_manual"},
  };
  for (const auto& t : kTitles) {
    if (code == t.code) return t.title;
  }
  return nullptr;
}

}  // namespace

std::string order_clause_title(std::string order_by) {
  static constexpr struct {
    const char* term;
    const char* title;
  } kTerms[] = {
      {"date_available DESC", "title_posted_NO"},
      {"date_available ASC", "title_posted_ON"},
      {"date_creation DESC", "title_created_NO"},
      {"date_creation ASC", "title_created_ON"},
      {"file DESC", "title_file_ZA"},
      {"file ASC", "title_file_AZ"},
      {"name DESC", "title_title_ZA"},
      {"name ASC", "title_title_AZ"},
      {"hit DESC", "title_visits_HL"},
      {"hit ASC", "title_visits_LH"},
      {"rank asc", "title_manual"},
  };
  // The table's order decides, not the position in the text: "date_creation ASC, date_available
  // DESC" gives title_posted_NO.
  for (const auto& t : kTerms) {
    if (order_by.find(t.term) != std::string::npos) return snippet(t.title);
  }
  return "";
}

std::string category_order_title(std::string album_id, std::string* code) {
  std::string order;
  for (const CategoryRecord& album : gallery_state().cached_categories()) {
    if (album.id == album_id) order = album.image_order;
  }
  if (order == "rank asc") {
    *code = "998";
    return snippet("title_manual");
  }
  if (order.empty()) return "";
  std::vector<std::string> terms;
  split_string(",", true, "", &terms, order);
  // Only the first term counts: "date_creation DESC, file ASC" gives code "5" and
  // title_created_NO. A first term such as "file ASC" still gets its heading below, but *code
  // stays as it was.
  const std::string first = terms.empty() ? std::string() : terms.front();
  if (first.find("date_available DESC") != std::string::npos) {
    *code = "7";
  } else if (first.find("date_available ASC") != std::string::npos) {
    *code = "8";
  } else if (first.find("date_creation DESC") != std::string::npos) {
    *code = "5";
  } else if (first.find("date_creation ASC") != std::string::npos) {
    *code = "6";
  }
  return order_clause_title(first);
}

std::string sort_order_title(IndexQuery query, std::string* code) {
  GalleryState& state = gallery_state();
  // A reference, so each assignment to `current` below changes what the following listings start
  // from.
  std::string& current = state.sort_code;
  std::string order = query.image_order;
  std::string heading;

  if (order.empty()) {
    if (!query.category.empty()) {
      // A remembered choice such as "5" goes before the album's own order; the heading then stays
      // empty here and the code is picked up further down.
      if (current.empty() || current == "0") heading = category_order_title(query.category, code);
    } else if (!query.most_visited.empty()) {
      heading = snippet("title_visits_HL");
    } else if (!query.list.empty()) {
      // One blank rather than an empty text: it shows no words, yet counts as a heading in the
      // test below, so this listing also clears the remembered code.
      heading = " ";
    } else if (!query.recent_pics.empty()) {
      heading = snippet("title_posted_NO");
    }
    if (!heading.empty()) {
      current.clear();
      return heading;
    }
  } else if (order == "0") {
    if (!query.category.empty()) {
      heading = category_order_title(query.category, code);
      if (heading.empty()) heading = order_clause_title(state.default_order);
    } else if (!query.most_visited.empty()) {
      heading = snippet("title_visits_HL");
    } else if (!query.list.empty()) {
      heading.clear();
    } else if (!query.recent_pics.empty()) {
      heading = snippet("title_posted_NO");
    } else {
      heading = order_clause_title(state.default_order);
    }
    // Kept as "0", which later requests without an order do not take over as a code, so an album's
    // own order applies again.
    current = "0";
    return heading;
  }

  // With "5" remembered and no order requested, `order` becomes "5" and the heading
  // title_created_NO. "998" is not carried over, so a manual order does not spread to the next
  // listing.
  if (order.empty() && !current.empty() && current != "0" && current != "998") order = current;
  if (order.empty()) heading = order_clause_title(state.default_order);
  current = order;
  // An empty order has no entry in the table, so the default order's heading set above survives.
  if (const char* title = code_title(order)) heading = snippet(title);
  return heading;
}

}  // namespace gallery
