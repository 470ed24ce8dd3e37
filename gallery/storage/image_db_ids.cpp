// ImageDb: id lists of listings, searches and the batch manager's filter,
// one album's ids, and the values of the range sliders.
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "storage/image_db.h"
#include "storage/statement.h"

namespace gallery {
namespace {

// Runs an id statement of the builders and appends the first column of every
// row; a failure is logged under `log_name` and appends nothing.
void append_listing_ids(sqlite3* db, const ListingSql& sql, const char* log_name,
                        std::vector<std::string>* ids) {
  Statement stmt(db, sql.sql().c_str());
  bind_listing_params(&stmt, sql);
  if (read_all_rows(stmt, ids, [](Statement& s) { return s.column_text(0); }) != SQLITE_OK)
    log_sql_error(log_name, db);
}

// Appends the first column of every row of a fixed query, read by `read`.
template <typename T, typename Read>
void append_column(sqlite3* db, const char* sql, const char* log_name, std::vector<T>* out,
                   Read read) {
  Statement stmt(db, sql);
  if (read_all_rows(stmt, out, read) != SQLITE_OK) log_sql_error(log_name, db);
}

constexpr const char kCreationDays[] =
    "SELECT a.date_creation_day FROM _images a group by a.date_creation_day "
    "order by a.date_creation_day";
constexpr const char kPostingDays[] =
    "SELECT a.date_metadata_update FROM _images a group by a.date_metadata_update "
    "order by a.date_metadata_update";

int64_t read_day(Statement& s) { return s.column_int64(0); }

}  // namespace

int ImageDb::get_image_ids(const IndexQuery& query, std::vector<std::string>* ids) {
  std::vector<int64_t> numbers;
  bool as_numbers = false;
  const int rc = get_image_ids(query, ids, &numbers, &as_numbers);
  ids->reserve(ids->size() + numbers.size());
  for (const int64_t id : numbers) ids->push_back(std::to_string(id));
  return rc;
}

int ImageDb::get_image_ids(const IndexQuery& query, std::vector<std::string>* ids,
                           std::vector<int64_t>* numbers, bool* as_numbers) {
  constexpr size_t kSearchLimit = 10000;
  *as_numbers = false;
  // A quick search comes from the kept copy, in the sort code's order or
  // the default order, when the copy can decide every word; else from the
  // statement. Not in an order by visits, which change without a write of
  // content; nor for a word the search index holds for few images, which
  // the statement reaches through the index sooner than the copy is
  // scanned.
  const bool quick = listing_kind(query) == ListingKind::kQuickSearch;
  const SearchWordProbe probe = quick ? rare_search_words(query.q) : SearchWordProbe();
  // Every word must be found: one found nowhere finds no image, unread.
  if (probe.found_nowhere) {
    *as_numbers = true;
    return 0;
  }
  const std::vector<std::string>& rare = probe.rare;
  std::vector<OrderCriterion> order = sort_code_order(query.image_order);
  if (order.empty()) order = order_criteria_;
  const bool by_visits = std::any_of(order.begin(), order.end(), [](const OrderCriterion& c) {
    return c.column == OrderColumn::kHit;
  });
  if (!by_visits && is_plain_quick_search(query) && rare.empty()) {
    if (quick_search_.find(db_, order, quick_search_words(query.q), kSearchLimit, numbers)) {
      *as_numbers = true;
      return 0;
    }
    numbers->clear();
  }
  ListingSql listing;
  build_image_query(query, kListingIds, quick ? &rare : nullptr, &listing);
  if (listing.empty()) return 1;
  if (query.q.empty() && query.no_tag.empty() && query.home.empty() && query.recent_pics.empty()) {
    if (!query.most_visited.empty()) listing = limit_rows(listing, 15);
  } else {
    listing = limit_rows(listing, kSearchLimit);
  }
  append_listing_ids(db_, listing, "get_image_ids", ids);
  return 0;
}

int ImageDb::get_search_image_ids(const IndexQuery& query, const SearchCriteria& criteria,
                                  std::vector<std::string>* ids) {
  append_listing_ids(db_, search_ids_sql(query, criteria), "get_image_ids", ids);
  return 0;
}

int ImageDb::get_filter_ids(const BatchFilter& filter, std::vector<std::string>* ids) {
  const ListingSql sql = build_batch_filter_sql(filter, favorites_user());
  if (sql.empty()) return 0;  // a dimension bound that is not a number
  append_listing_ids(db_, sql, "get_filter_ids", ids);
  return 0;
}

int ImageDb::get_category_images(const std::string& album_id, int64_t* first, int64_t* last,
                                 std::vector<std::string>* ids) {
  static constexpr char kName[] = "get_category_images";
  int64_t album = 0;
  if (!parse_id(album_id, &album)) return 0;
  {
    Statement range(db_,
                    "select min(b.date_metadata_update), max(b.date_metadata_update)  from "
                    "_image_category a ,_images b where a.image_id=b.id and a.category_id=?");
    range.bind_int64(1, album);
    const int rc = range.step();
    if (rc == SQLITE_ROW) {
      *first = range.column_int64(0);
      *last = range.column_int64(1);
    } else if (rc != SQLITE_DONE) {
      log_sql_error(kName, db_);
    }
  }
  Statement stmt(db_,
                 "select image_id from _image_category a, _images b where a.image_id=b.id and "
                 "category_id=?");
  stmt.bind_int64(1, album);
  if (read_all_rows(stmt, ids, [](Statement& s) { return s.column_text(0); }) != SQLITE_OK)
    log_sql_error(kName, db_);
  return 0;
}

int ImageDb::get_images_slider_values(SliderValues* values) {
  static constexpr char kName[] = "get_images_slider_values";
  // One scan of the table, each column's distinct values gathered in a hash
  // set and sorted here: six GROUP BY queries would each sort the whole
  // table, and most columns hold few distinct values.
  Statement stmt(db_,
                 "SELECT a.width, a.height, a.filesize, a.date_creation_day, a.ratio,"
                 " a.date_metadata_update FROM _images a");
  std::unordered_set<int32_t> widths, heights;
  std::unordered_set<int64_t> tenths, creation_days, post_days;
  std::unordered_set<double> ratios;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    widths.insert(stmt.column_int(0));
    heights.insert(stmt.column_int(1));
    // Stored tenths, read as an unsigned 32-bit number.
    tenths.insert(std::clamp<int64_t>(stmt.column_int64(2), 0, int64_t{UINT32_MAX}));
    creation_days.insert(stmt.column_int64(3));
    ratios.insert(stmt.column_double(4));
    post_days.insert(stmt.column_int64(5));
  }
  if (rc != SQLITE_DONE) {
    log_sql_error(kName, db_);
    return 0;
  }
  auto append_sorted = [](const auto& distinct, auto* to, auto convert) {
    const size_t first = to->size();
    for (const auto& v : distinct) to->push_back(convert(v));
    std::sort(to->begin() + static_cast<std::ptrdiff_t>(first), to->end());
  };
  auto same = [](auto v) { return v; };
  append_sorted(widths, &values->widths, same);
  append_sorted(heights, &values->heights, same);
  append_sorted(tenths, &values->file_sizes,
                [](int64_t t) { return static_cast<float>(static_cast<double>(t) / 10.0); });
  append_sorted(creation_days, &values->creation_days, same);
  append_sorted(ratios, &values->ratios, same);
  append_sorted(post_days, &values->post_days, same);
  return 0;
}

int ImageDb::get_images_date_values(SliderValues* values) {
  static constexpr char kName[] = "get_images_date_values";
  append_column(db_, kCreationDays, kName, &values->creation_days, read_day);
  append_column(db_, kPostingDays, kName, &values->post_days, read_day);
  return 0;
}

}  // namespace gallery
