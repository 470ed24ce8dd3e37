/*
 * Turns a stored order text into criteria and criteria back into SQL. One column table serves both
 * directions: parsing matches its names, and clause building takes its SQL text. Only a column
 * found in that table passes the parser, and one bad criterion rejects the whole text.
 */
#include "storage/image_order.h"

#include <cstddef>
#include <utility>

#include "platform/ascii_text.h"

namespace gallery {

namespace {

bool is_order_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (platform::ascii_lower(a[i]) != platform::ascii_lower(b[i])) return false;
  }
  return true;
}

// The words of `text`, split at blanks.
std::vector<std::string_view> words_of(std::string_view text) {
  // The words are views into `text`, so they are valid only as long as its characters are.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_order_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_order_space(text[i])) ++i;
    // Trailing blanks lead to a last round that finds no word. Without this test "hit desc " would
    // give three words and be rejected.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

struct ColumnName {
  const char* name;
  OrderColumn column;
  const char* sql;  // nullptr: the caller's rank column
};

constexpr ColumnName kColumns[] = {
    {"file", OrderColumn::kFile, "a.file"},
    {"name", OrderColumn::kName, "a.name"},
    {"date_creation", OrderColumn::kDateCreation, "a.date_creation"},
    {"date_available", OrderColumn::kDateAvailable, "a.date_available"},
    {"hit", OrderColumn::kHit, "a.hit"},
    {"rank", OrderColumn::kRank, nullptr},
};

// Needs exactly two words, so a bare "hit" fails. On a bad direction `out->column` may already be
// changed, so the caller must drop the criterion on false.
bool parse_criterion(std::string_view text, OrderCriterion* out) {
  std::vector<std::string_view> words = words_of(text);
  if (words.size() != 2) return false;
  bool found = false;
  for (const ColumnName& c : kColumns) {
    if (equals_ignoring_case(words[0], c.name)) {
      out->column = c.column;
      found = true;
      break;
    }
  }
  if (!found) return false;
  if (equals_ignoring_case(words[1], "asc")) {
    out->descending = false;
  } else if (equals_ignoring_case(words[1], "desc")) {
    out->descending = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool parse_image_order(std::string_view text, bool with_order_by,
                       std::vector<OrderCriterion>* out) {
  out->clear();
  std::string_view rest = text;
  if (with_order_by) {
    size_t i = 0;
    while (i < rest.size() && is_order_space(rest[i])) ++i;
    rest.remove_prefix(i);
    // "ORDER", at least one blank, "BY", at least one blank.
    if (rest.size() < 5 || !equals_ignoring_case(rest.substr(0, 5), "order")) return false;
    rest.remove_prefix(5);
    if (rest.empty() || !is_order_space(rest[0])) return false;
    while (!rest.empty() && is_order_space(rest[0])) rest.remove_prefix(1);
    if (rest.size() < 2 || !equals_ignoring_case(rest.substr(0, 2), "by")) return false;
    rest.remove_prefix(2);
    if (rest.empty() || !is_order_space(rest[0])) return false;
  }
  // Collected apart from *out, so a failure in a later criterion leaves *out empty, as cleared
  // above.
  std::vector<OrderCriterion> parsed;
  size_t start = 0;
  // For "hit DESC,rank asc" the comma is at 8, so the parts are "hit DESC" and, from 9, "rank
  // asc". A trailing comma leaves an empty last part, which fails.
  while (true) {
    size_t comma = rest.find(',', start);
    std::string_view part = rest.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    OrderCriterion criterion;
    if (!parse_criterion(part, &criterion)) return false;
    parsed.push_back(criterion);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  *out = std::move(parsed);
  return true;
}

// Rank ascending, then hit descending, with "b.rank" gives " ORDER BY b.rank ASC, a.hit DESC ".
// `rank_column` is pasted in unchanged, so it must never come from stored text.
std::string order_by_clause(const std::vector<OrderCriterion>& criteria,
                            std::string_view rank_column) {
  if (criteria.empty()) return std::string();
  std::string clause = " ORDER BY ";
  for (size_t i = 0; i < criteria.size(); ++i) {
    if (i > 0) clause += ", ";
    const char* sql = nullptr;
    for (const ColumnName& c : kColumns) {
      if (c.column == criteria[i].column) sql = c.sql;
    }
    // A column without a row in kColumns would also end up here, so each OrderColumn needs its
    // row.
    if (sql == nullptr) {
      clause += rank_column;
    } else {
      clause += sql;
    }
    clause += criteria[i].descending ? " DESC" : " ASC";
  }
  // The blanks at both ends let the clause be joined directly to the SQL around it.
  clause += ' ';
  return clause;
}

std::vector<OrderCriterion> default_image_order() {
  return {{OrderColumn::kDateCreation, true}, {OrderColumn::kFile, false}};
}

}  // namespace gallery
