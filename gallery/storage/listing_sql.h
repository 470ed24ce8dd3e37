// The SQL of image listings: the statements of the ordinary listings (album,
// tag, favorites, calendar period, quick search ...), of the advanced search,
// of the batch manager's filter and of the calendar counts that go with them.
//
// A statement is assembled only from fixed fragments of this file and from
// integers formatted in the C locale; every other value (search words as LIKE
// patterns, author names, GPS bounds) is a numbered parameter ?N whose value
// the statement carries. Conditions are built from the parsed criteria of the
// request, never by editing SQL text. A ListingSql can only be made by the
// builders below, so whoever runs one runs builder output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/id_list.h"
#include "storage/image_order.h"
#include "storage/listing_query.h"
#include "storage/records.h"

namespace gallery {

class Statement;

// The shape of a listing statement.
inline constexpr int kListingIds = 0;          // its image ids, in display order
inline constexpr int kListingDayCounts = 2;    // its images counted per day
inline constexpr int kListingCondition = 100;  // its WHERE part only (search)

// "The image has a GPS position", over the alias "a" of `_images`: both
// coordinates known and not both 0 (0, 0 is what the import writes for a file
// without one). South and west are negative and count like any other place.
inline constexpr const char kImageHasPosition[] =
    "(a.longitude is not null and a.latitude is not null"
    " and (a.longitude <> 0 or a.latitude <> 0))";

// One value bound to a listing statement (integers are written into the
// text instead).
struct SqlValue {
  enum class Kind { kDouble, kText };
  Kind kind = Kind::kText;
  double double_value = 0;
  std::string text;

  bool operator==(const SqlValue&) const = default;
};

// A listing statement (or a WHERE part of one): its text and the value of
// each parameter ?1, ?2 ... in order. Empty when the query selects no listing.
class ListingSql {
 public:
  ListingSql() = default;

  const std::string& sql() const { return sql_; }
  const std::vector<SqlValue>& params() const { return params_; }
  bool empty() const { return sql_.empty(); }

  bool operator==(const ListingSql&) const = default;

 private:
  friend class ListingSqlWriter;
  std::string sql_;
  std::vector<SqlValue> params_;
};

// Which listing an IndexQuery describes: the first of its view fields that is
// set, in the order the builders test them.
enum class ListingKind {
  kNone,    // no listing (the start page)
  kIdList,  // `ids`: exactly these images
  kList,    // `list`: these ids, or "1" for a random set
  kFavorites,
  kMostVisited,
  kRecentPics,  // the latest posting day
  kNoTag,
  kGpsCell,          // `longitude` (and `latitude`): a one-degree cell
  kAlbum,            // `category`
  kTag,              // `tags`
  kQuickSearch,      // `q`
  kPostedCalendar,   // `posted_list`: every image in an album, by posting day
  kCreatedCalendar,  // `created_list`: the same, by creation day
};
ListingKind listing_kind(const IndexQuery& query);

// What build_image_sql needs from the database; ImageDb looks it up.
struct ListingLookups {
  IdList random_ids;                          // list "1": the ids drawn
  std::vector<OrderCriterion> album_order;    // the album's own order (valid or empty)
  IdList recent_album_ids;                    // recent_cats: albums of the latest import
  std::vector<OrderCriterion> default_order;  // the gallery's default order
  // Words of `q` to find through the search index `_images_search` first:
  // those it holds for few images (each one of search_index_words(q)).
  std::vector<std::string> indexed_words;
  // Whose favorites the favorites listing shows ("": nobody's).
  std::string favorites_user;
};

// The statement of an ordinary listing in mode kListingIds or
// kListingDayCounts; empty for ListingKind::kNone or another mode.
ListingSql build_image_sql(const IndexQuery& query, int mode, const ListingLookups& lookups);

// The advanced search over every image that is in an album: mode
// kListingIds, kListingDayCounts (the posted range left out) or
// kListingCondition (" where ..." only).
ListingSql build_filter_query(const IndexQuery& query, const SearchCriteria& criteria, int mode);

// The " where ..." part of an ordinary listing for the calendar rows; the
// posted range is included when set. The favorites are those of
// `favorites_user` ("": nobody's).
ListingSql build_where_clause(const IndexQuery& query, const std::string& favorites_user = {});

// The statement of the batch manager's filter (at most 2000 ids); empty when
// a switched-on dimension bound is not a number, so that nothing is selected.
// The "favorites" and "caddie" prefilters are those of `user`.
ListingSql build_batch_filter_sql(const BatchFilter& filter, const std::string& user = {});

// The listing statement followed by " limit <rows>".
ListingSql limit_rows(const ListingSql& listing, int64_t rows);
// The advanced search's id statement: newest creation first, 10000 at most.
ListingSql search_ids_sql(const IndexQuery& query, const SearchCriteria& criteria);
// A day-count statement (mode kListingDayCounts) grouped and ordered by the
// posting day or the creation day; empty for an empty listing.
ListingSql calendar_count_sql(const ListingSql& day_counts, bool by_posting_day);
// Per day of a WHERE part: the smallest image id, the day, the count; only
// the days from first_day to last_day when first_day <= last_day (a month
// table shows one month: the day index then reads that month alone).
ListingSql calendar_day_rows_sql(const ListingSql& where, bool by_posting_day,
                                 int64_t first_day = 1, int64_t last_day = 0);
// Per weekday (0 Sunday) of a WHERE part: the smallest image id, the
// weekday, the count.
ListingSql calendar_weekday_rows_sql(const ListingSql& where, bool by_posting_day);

// Binds every parameter of `sql` to `stmt` (prepared from sql.sql()).
void bind_listing_params(Statement* stmt, const ListingSql& sql);

// The ORDER BY clause of a sort code of the sort box, "1" to "10" (file,
// name, creation and posting time, visits; each ascending or descending);
// "" for any other code. Also stored in *out.
std::string image_order_clause(std::string* out, const std::string& code);
// The same order as criteria (the rank criterion being the id); empty for
// any other code.
std::vector<OrderCriterion> sort_code_order(const std::string& code);

// 00:00 UTC of a year-month-day text in Unix seconds (negative before 1970;
// months and days out of range roll over as the C library's UTC conversion
// does). 0 unless the text has exactly three "-"-separated parts (empty
// parts dropped). A part is read by its leading digits (0 when none).
int64_t parse_ymd_time(std::string_view text);

// The LIKE pattern that finds `word` anywhere in a text: "%", the word with
// "%", "_" and "\" escaped by "\", "%". Used with ESCAPE '\'.
std::string like_pattern(std::string_view word);

// The words of a quick search text: split at blanks, empty words dropped.
std::vector<std::string> quick_search_words(const std::string& q);

// True for a quick search listing that only its words filter (no recent
// albums, weekday or calendar period), in its sort code's order or the
// gallery's default order: what QuickSearchIndex answers.
bool is_plain_quick_search(const IndexQuery& query);

// The words of a quick search text that the trigram index `_images_search`
// can find: three characters or more (as the index reads UTF-8) and no NUL.
// Shorter words have no trigram and are matched by LIKE alone.
std::vector<std::string> search_index_words(const std::string& q);

// The full-text query that finds `word` as one phrase in `_images_search`:
// the word in double quotes, its double quotes doubled, so that no character
// of it is query syntax.
std::string trigram_phrase(std::string_view word);

// Steps `stmt` (whose first 28 columns are the image select list) to its end
// and appends one ImageRecord per row; nothing is appended when a step
// fails. SQLITE_OK or the failing code.
int read_image_list(Statement* stmt, std::vector<ImageRecord>* list);

}  // namespace gallery
