#include "storage/listing_query.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/string_util.h"
#include "platform/time_zone.h"

namespace gallery {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Year and month/day bounds of a posted date: wide enough for any calendar
// link, narrow enough that the day arithmetic below cannot overflow.
constexpr long kMinPostedYear = 1;
constexpr long kMaxPostedYear = 9999;
constexpr long kMaxPostedMonthOrDay = 9999;

// One decimal integer written back without leading zeros, or "".
std::string normalise_number(std::string_view text, int64_t max) {
  int64_t value = 0;
  return parse_decimal(text, max, &value) ? to_decimal(value) : std::string();
}

// Decimal ids joined with ","; elements that are not ids are dropped and
// the rest written back joined with "," (empty when none is left).
std::string normalise_id_list(std::string_view text) {
  std::string out;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t comma = text.find(',', begin);
    if (comma == std::string_view::npos) comma = text.size();
    int64_t id = 0;
    if (parse_decimal(text.substr(begin, comma - begin), INT64_MAX, &id)) {
      if (!out.empty()) out.push_back(',');
      out += to_decimal(id);
    }
    begin = comma + 1;
  }
  return out;
}

// A finite decimal number in the C locale's form (from_chars never looks at
// the locale and takes no hex, blanks or "+"), written back in its shortest
// round-trip form; "" otherwise.
std::string normalise_coordinate(std::string_view text) {
  if (text.empty()) return std::string();
  double value = 0;
  const auto parsed =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::string();
  if (!std::isfinite(value)) return std::string();
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (written.ec != std::errc()) return std::string();
  return std::string(buffer, written.ptr);
}

// strtol of a date part, accepted only within [lo, hi]; a part that is not
// a number reads as 0, as the calendar links expect.
bool read_date_part(const std::string& text, long lo, long hi, long* value) {
  errno = 0;
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < lo || parsed > hi) return false;
  *value = parsed;
  return true;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// 00:00 UTC of year-month-day in seconds since 1970, with months and days
// out of range rolled over the way the C library's UTC conversion does
// (month 0 is December of the year before, day 0 the last day of the month
// before). Unlike that conversion it also answers before 1970, where a
// posted range would otherwise collapse to -1 and select 1970 instead.
int64_t utc_midnight(int64_t year, int64_t month, int64_t day) {
  int64_t month_index = month - 1;
  int64_t year_shift = month_index / 12;
  month_index %= 12;
  if (month_index < 0) {
    month_index += 12;
    year_shift -= 1;
  }
  const int64_t first = days_from_civil(year + year_shift, month_index + 1, 1);
  return (first + day - 1) * kSecondsPerDay;
}

}  // namespace

int parse_index_query(PageRequest request, IndexQuery* out) {
  IndexQuery parsed;  // ids stays empty: only the pages set it
  const std::string_view query = request.query;
  parsed.query = request.query;
  parsed.body = request.body;

  parsed.category = normalise_number(query_value("category=", query), INT64_MAX);
  parsed.page = normalise_number(query_value("page=", query), kMaxListingNumber);
  parsed.favorites = query_value("favorites=", query);
  parsed.most_visited = query_value("most_visited=", query);
  parsed.recent_pics = query_value("recent_pics=", query);
  parsed.home = query_value("home=", query);
  parsed.no_tag = query_value("no_tag=", query);
  parsed.longitude = normalise_coordinate(query_value("longitude=", query));
  parsed.latitude = normalise_coordinate(query_value("latitude=", query));
  parsed.list = normalise_id_list(query_value("list=", query));
  parsed.posted_list = query_value("posted_list=", query);
  parsed.created_list = query_value("created_list=", query);
  parsed.recent_cats = query_value("recent_cats=", query);
  const std::string tags = query_value("tags=", query);
  parsed.tags = tags == "all" ? tags : normalise_id_list(tags);
  parsed.gps = query_value("gps=", query);
  parsed.q = query_value("q=", query);
  parsed.search = query_value("search=", query);
  parsed.start = normalise_number(query_value("start=", query), kMaxListingNumber);
  parsed.image_order = normalise_number(query_value("image_order=", query), kMaxListingNumber);

  // Decoded text, as the visitor typed it: it reaches SQL only as a bound
  // pattern (so "R&D" finds "R&D"), and pages escape it where they show it.
  url_decode_form(&parsed.q, 0);

  set_posted_range(query_value("posted=", query), &parsed);

  if (parsed.page.empty()) parsed.page = "0";
  *out = std::move(parsed);
  return 0;
}

int set_posted_range(std::string posted, IndexQuery* out) {
  if (posted.empty()) return 0;

  std::vector<std::string> parts;
  split_string("-", true, "", &parts, posted);

  long year = platform::local_clock_now().year;
  long month = 1;
  long day = 1;
  if (parts.size() >= 1 && !read_date_part(parts[0], kMinPostedYear, kMaxPostedYear, &year))
    return 0;
  if (year < kMinPostedYear || year > kMaxPostedYear) return 0;  // the clock failed
  if (parts.size() >= 2 && !read_date_part(parts[1], 0, kMaxPostedMonthOrDay, &month)) return 0;
  if (parts.size() >= 3 && !read_date_part(parts[2], 0, kMaxPostedMonthOrDay, &day)) return 0;

  const int64_t start = utc_midnight(year, month, day);
  int64_t days;
  if (parts.size() == 1)
    days = 337 + days_in_month(static_cast<int>(year), 2);
  else if (parts.size() == 3)
    days = 1;
  else
    days = days_in_month(static_cast<int>(year), static_cast<int>(month));

  out->posted_start = to_decimal(start);
  out->posted_end = to_decimal(start + days * kSecondsPerDay);
  return 0;
}

int days_in_month(int year, int month) {
  if (month == 2) {
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    return leap ? 29 : 28;
  }
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

IndexQuery IndexQuery_init() { return IndexQuery(); }

SearchCriteria SearchCriteria_init() {
  SearchCriteria criteria;
  criteria.posted = "0";
  criteria.mode = "AND";
  criteria.search_in_name = "1";
  criteria.search_in_comment = "1";
  criteria.search_in_file = "1";
  criteria.search_in_tags = "0";
  criteria.tag_mode = "AND";
  criteria.date_type = "date_creation";
  criteria.subcats = "1";
  criteria.active = "0";
  return criteria;
}

BatchFilter BatchFilter_init() { return BatchFilter(); }

PhotoEditRecord* PhotoEditRecord_clear(PhotoEditRecord* record) {
  *record = PhotoEditRecord();
  return record;
}

bool is_calendar_view(const IndexQuery& query) {
  return !query.posted_list.empty() || !query.created_list.empty();
}

}  // namespace gallery
