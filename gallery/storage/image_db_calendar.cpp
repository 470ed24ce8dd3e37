// ImageDb: the calendar counts of a listing, the GPS cells and the random
// picks of an album or a cell.
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "storage/image_db.h"
#include "storage/row_reader.h"
#include "storage/statement.h"

namespace gallery {
namespace {

// The text "q" in query.search marks the advanced search. The test is on the whole string, so any
// other text, the empty one included, takes the ordinary listing path.
bool is_advanced_search(const IndexQuery& query) { return query.search == "q"; }

// The WHERE part of the calendar rows: that of the advanced search or of the
// ordinary listing, each with the period shown.
ListingSql calendar_condition(const IndexQuery& query, const SearchCriteria& criteria,
                              const std::string& favorites_user) {
  // Only the ordinary listing depends on the favorites user; the advanced search is built from the
  // query and its criteria alone.
  return is_advanced_search(query) ? build_filter_query(query, criteria, kListingCondition)
                                   : build_where_clause(query, favorites_user);
}

// A coordinate text as atof reads it (leading number, 0 when none), then
// narrowed to single precision like the place links.
double cell_corner(const std::string& text) {
  // Works on the text in place: the leading spaces, tabs and one plus sign are stepped over
  // because std::from_chars accepts none of them, while atof does.
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '+') ++begin;
  double value = 0;
  // Parsing stops at the first character that does not fit, so "12.5abc" gives 12.5. The decimal
  // sign is a point whatever the process locale.
  const auto result =
      std::from_chars(begin, text.c_str() + text.size(), value, std::chars_format::general);
  // from_chars also reads "inf" and "nan" as valid numbers; as bounds they would make the cell
  // range meaningless, so they become 0 like text without a number.
  if (result.ec != std::errc() || !std::isfinite(value)) value = 0;
  return static_cast<float>(value);
}

std::string decimal(int64_t value) {
  // The longest int64_t text has 20 characters with its sign, so to_chars cannot run out of room
  // here. It writes no terminating null, which is why the string is built from the end pointer.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

int ImageDb::build_calendar_query(const IndexQuery& query, const SearchCriteria& criteria,
                                  ListingSql* sql) {
  // Stays empty when the query selects no listing, and get_image_cal then runs nothing.
  ListingSql day_counts;
  if (is_advanced_search(query))
    day_counts = build_filter_query(query, criteria, kListingDayCounts);
  else
    build_image_query(query, kListingDayCounts, &day_counts);
  *sql = calendar_count_sql(day_counts, !query.posted_list.empty());
  return 0;
}

int ImageDb::get_image_cal(const ListingSql& sql, std::map<int64_t, int32_t>* counts) {
  if (sql.empty()) return 0;  // no listing: nothing to count
  Statement stmt(db_, sql.sql().c_str());
  bind_listing_params(&stmt, sql);
  // Rows are gathered here first, so that a read failing halfway leaves *counts untouched.
  std::vector<std::pair<int64_t, int32_t>> rows;
  const int rc = read_all_rows(
      stmt, &rows, [](Statement& s) { return std::make_pair(s.column_int64(0), s.column_int(1)); });
  if (rc != SQLITE_OK) {
    log_sql_error("get_image_cal", db_);
    return rc;
  }
  // emplace does not overwrite: if *counts already holds 3 for a day and the query returns 5 for
  // it, the 3 stays.
  for (const auto& [day, count] : rows) counts->emplace(day, count);
  return SQLITE_OK;
}

int ImageDb::get_cal_images(const IndexQuery& query, const SearchCriteria& criteria,
                            std::vector<CalendarDayRow>* rows, int64_t first_day,
                            int64_t last_day) {
  // With the default bounds 1 and 0 the first day lies after the last, which means no restriction
  // to a range of days.
  const ListingSql sql =
      calendar_day_rows_sql(calendar_condition(query, criteria, favorites_user()),
                            !query.posted_list.empty(), first_day, last_day);
  Statement stmt(db_, sql.sql().c_str());
  bind_listing_params(&stmt, sql);
  const int rc = read_all_rows(stmt, rows, [](Statement& s) {
    CalendarDayRow row;
    row.first_image_id = s.column_text(0);
    row.day = s.column_int64(1);
    row.count = s.column_int(2);
    return row;
  });
  if (rc != SQLITE_OK) log_sql_error("get_cal_images", db_);
  return 0;
}

int ImageDb::get_weekly_images(const IndexQuery& query, const SearchCriteria& criteria,
                               std::vector<CalendarWeekdayRow>* rows) {
  const ListingSql sql = calendar_weekday_rows_sql(
      calendar_condition(query, criteria, favorites_user()), !query.posted_list.empty());
  Statement stmt(db_, sql.sql().c_str());
  bind_listing_params(&stmt, sql);
  const int rc = read_all_rows(stmt, rows, [](Statement& s) {
    CalendarWeekdayRow row;
    row.first_image_id = s.column_text(0);
    row.weekday = s.column_int(1);
    row.count = s.column_int(2);
    return row;
  });
  if (rc != SQLITE_OK) log_sql_error("get_weekly_images", db_);
  return 0;
}

int ImageDb::get_gps_images(std::vector<GpsPoint>* points) {
  // The cells are counted in one pass over the placed images instead of a
  // GROUP BY over the floor of both coordinates, which sorts every placed
  // image first. The cell of a position is the floor of each coordinate:
  // -0.5 lies in the cell -1.
  struct Cell {
    int64_t min_id = 0;
    int32_t count = 0;
  };
  using Key = std::pair<int64_t, int64_t>;
  // The ordered key, longitude before latitude, gives the points their output order without a
  // sort.
  std::map<Key, Cell> cells;
  static const std::string kPlaced =
      std::string("select a.id, a.longitude, a.latitude from _images a where ") + kImageHasPosition;
  Statement placed(db_, kPlaced.c_str());
  int rc;
  while ((rc = placed.step()) == SQLITE_ROW) {
    const int64_t id = placed.column_int64(0);
    // The floor must come before the cast, which alone would cut toward zero: -73.9 has to give
    // -74, not -73.
    const Key key{static_cast<int64_t>(std::floor(placed.column_double(1))),
                  static_cast<int64_t>(std::floor(placed.column_double(2)))};
    Cell& cell = cells[key];
    // The count tells a new cell from a used one. Comparing ids alone would keep the initial 0,
    // which is below every ordinary row id.
    if (cell.count == 0 || id < cell.min_id) cell.min_id = id;
    ++cell.count;
  }
  // An error also ends the loop above. The counts are then incomplete, so no points are appended.
  if (rc != SQLITE_DONE) {
    log_sql_error("get_gps_images", db_);
    return 0;
  }
  // The image chosen for a cell (its whole-degree corner), while it exists;
  // of two rows for one cell the first read stands.
  std::map<Key, std::string> chosen;
  // A row whose image has been deleted is left out here, so its cell falls back to the smallest
  // image id.
  Statement representatives(db_,
                            "select a.image_id, a.longitude, a.latitude from _gps a where "
                            "EXISTS (select 1 from _images where id=a.image_id)");
  while ((rc = representatives.step()) == SQLITE_ROW) {
    const double longitude = representatives.column_double(1);
    const double latitude = representatives.column_double(2);
    // Only rows stored at a cell's exact corner count: -74, 40 is used, -73.5, 40 is skipped.
    if (std::floor(longitude) != longitude || std::floor(latitude) != latitude) continue;
    chosen.emplace(Key{static_cast<int64_t>(longitude), static_cast<int64_t>(latitude)},
                   representatives.column_text(0));
  }
  if (rc != SQLITE_DONE) {
    log_sql_error("get_gps_images", db_);
    return 0;
  }
  // Only cells with placed images give a point; a chosen image for a cell without any is ignored.
  for (const auto& [key, cell] : cells) {
    GpsPoint point;
    const auto found = chosen.find(key);
    // A cell holding images 12, 7 and 31 shows "7" unless a representative was chosen. The chosen
    // image has to exist, but it is not checked to lie in this cell.
    point.image_id =
        found != chosen.end() && !found->second.empty() ? found->second : decimal(cell.min_id);
    point.longitude = static_cast<double>(key.first);
    point.latitude = static_cast<double>(key.second);
    point.count = cell.count;
    // For the cell -74, 40 the key is "-74, 40".
    point.cell_key = decimal(key.first) + ", " + decimal(key.second);
    points->push_back(std::move(point));
  }
  return 0;
}

int ImageDb::save_gps_point(const GpsPoint& point) {
  int64_t image = 0;
  // Checked before any statement runs, so a malformed id leaves the table as it is.
  if (!parse_id(point.image_id, &image)) return SQLITE_MISMATCH;
  // Empty after the look-up means the cell has no row yet, which selects the insert below.
  std::string current;
  {
    Statement lookup(db_, "select image_id from _gps a where a.longitude =? and a.latitude =? ");
    lookup.bind_double(1, point.longitude);
    lookup.bind_double(2, point.latitude);
    int rc;
    while ((rc = lookup.step()) == SQLITE_ROW) current = lookup.column_text(0);
    // Without knowing whether the cell has a row, an insert could add a
    // second one; write nothing.
    if (rc != SQLITE_DONE) return rc;
  }
  // Both statements use the coordinates exactly as given, and get_gps_images honors only whole
  // degrees, so the point must carry its cell's corner. The update changes every row stored for
  // that corner.
  const char* sql = current.empty()
                        ? "insert into _gps (image_id, longitude, latitude) values (?1, ?2, ?3)"
                        : "update _gps set image_id = ?1 where longitude = ?2 and latitude = ?3";
  Statement write(db_, sql);
  write.bind_int64(1, image);
  write.bind_double(2, point.longitude);
  write.bind_double(3, point.latitude);
  return write.run();
}

int ImageDb::get_images_by_gps(const std::string& longitude, const std::string& latitude,
                               std::vector<ImageRecord>* images) {
  // The corner is not floored: "-74" covers -74 up to but excluding -73, while "-73.5" would cover
  // -73.5 to -72.5. The open upper bound puts an image at exactly -73 into the next cell, as the
  // floor in get_gps_images does.
  const double x = cell_corner(longitude);
  const double y = cell_corner(latitude);
  const std::string sql = std::string("select distinct ") + kImageSelectList +
                          "from _images a where a.longitude >= ?1 and a.longitude < ?2 and "
                          "a.latitude >= ?3 and a.latitude < ?4 and " +
                          kImageHasPosition + " order by random() limit 2 ";
  Statement stmt(db_, sql.c_str());
  stmt.bind_double(1, x);
  stmt.bind_double(2, x + 1);
  stmt.bind_double(3, y);
  stmt.bind_double(4, y + 1);
  if (read_image_list(&stmt, images) != SQLITE_OK) log_sql_error("get_images_by_gps", db_);
  return 0;
}

int ImageDb::get_rand_images(const std::string& album_id, const std::string& excluded_id,
                             ImageRecord* record) {
  int64_t album = 0;
  if (!parse_id(album_id, &album)) return 0;
  // Two images are drawn because one of them may be the excluded one. With images 4 and 9 in the
  // album and "4" excluded, both are drawn and 9 is taken.
  const std::string sql = std::string(" select ") + kImageSelectList +
                          " from _images a , _image_category b where  a.id=b.image_id  and "
                          "b.category_id = ? order by random() limit 2 ";
  Statement stmt(db_, sql.c_str());
  stmt.bind_int64(1, album);
  std::vector<ImageRecord> drawn;
  if (read_image_list(&stmt, &drawn) != SQLITE_OK) {
    log_sql_error("get_rand_images", db_);
    return 0;
  }
  for (ImageRecord& image : drawn) {
    // Ids are compared as texts, so excluded_id must be written as the record's id is; an empty
    // one excludes nothing.
    if (image.id != excluded_id) {
      *record = std::move(image);
      break;
    }
  }
  return 0;
}

}  // namespace gallery
