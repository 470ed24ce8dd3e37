/*
 * Renders the month grid and the week row of the calendar as HTML text. The two table functions
 * fetch the weekday header and its first-weekday code, then hand that code to the matching cell
 * function, so that names and columns agree. The cell functions read the rows of the days or
 * weekdays that have images, and first_images joins these with their image records under a numeric
 * key, the day stamp or the weekday. A key that is found becomes a linked thumbnail through
 * full_cell, the others a plain cell.
 */
#include "site/calendar/calendar_tables.h"

#include <ctime>
#include <map>
#include <vector>

#include "base/civil_date.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/view_urls.h"
#include "platform/time_zone.h"
#include "platform/ui_language.h"
#include "site/calendar/calendar_day_counts.h"
#include "storage/image_db.h"
#include "storage/records.h"

namespace gallery {
namespace {

constexpr int kSundayFirst = 6;
constexpr char kFullCell[] = "<td class=\"calDayCellFull\">{$calBackDate}</td>\r\n";

// The first image of a day (or weekday) and the day's number of images.
struct FirstImage {
  ImageRecord image;
  int count = 0;
};

// The records of the rows' first images, matched to the rows by id. A row
// whose image went away meanwhile keeps an empty record.
template <typename Row, typename KeyOf>
std::map<int64_t, FirstImage> first_images(const std::vector<Row>& rows, KeyOf key_of) {
  std::string ids;
  // The ids go into one comma-separated list, so that one query serves all rows. Without rows the
  // list stays empty and the query is skipped.
  for (const Row& row : rows) ids += row.first_image_id + ",";
  trim_right_chars(",", &ids);
  std::vector<ImageRecord> records;
  if (!ids.empty()) image_db().get_images_by_ids(ids, &records);
  // Holds pointers into records, which must therefore not grow or move until the loop below has
  // copied the images out.
  std::map<std::string, const ImageRecord*> by_id;
  for (const ImageRecord& record : records) by_id.emplace(record.id, &record);
  std::map<int64_t, FirstImage> map;
  for (const Row& row : rows) {
    // The entry is made before the record is looked for, so a row whose image is gone still yields
    // a cell with its count. Two rows with the same key would share an entry, the later count
    // replacing the earlier.
    FirstImage& entry = map[key_of(row)];
    const auto found = by_id.find(row.first_image_id);
    if (found != by_id.end()) entry.image = *found->second;
    entry.count = row.count;
  }
  return map;
}

// A cell with the day's first image: its thumbnail linked to `url`, the day
// number (or nothing) and the number of images.
std::string full_cell(const FirstImage& first, const std::string& date, const std::string& url) {
  std::string back;
  language_store().get_snippet("calBackDate", &back);
  fill_markup(&back, "{$date}", date);
  fill_markup(&back, "{$date}", date);
  std::string src;
  media_url(&src, MediaUrlKind::kThumbnail, first.image);
  fill_text(&back, "{$src}", src, TextContext::kAttribute);
  fill_text(&back, "{$name}", first.image.file, TextContext::kAttribute);
  std::string photos;
  photo_count_text(&photos, first.count);
  fill_text(&back, "{$photo}", photos, TextContext::kAttribute);
  fill_text(&back, "{$url}", url, TextContext::kAttribute);
  std::string cell = kFullCell;
  fill_markup(&cell, "{$calBackDate}", back);
  return cell;
}

// The stored day stamp of a date: its 00:00 UTC.
int64_t day_stamp(int year, int month, int day) {
  // Zeroed, so that the hour, minute and second stay 0. The fields count years from 1900 and
  // months from 0: 2019-3-7 becomes 119, 2, 7 and gives 1551916800.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  return static_cast<int64_t>(platform::make_utc_time(fields));
}

}  // namespace

int load_calendar_week_header(int* first_weekday, std::string* header) {
  *first_weekday = platform::user_first_day_of_week();
  header->clear();
  language_store().get_snippet(
      *first_weekday == kSundayFirst ? "calMonth_thead7" : "calMonth_thead1", header);
  return 0;
}

std::string render_month_calendar_table(IndexQuery query, SearchCriteria criteria, std::string mode,
                                        int64_t month_time) {
  int first_weekday = kSundayFirst;
  std::string header;
  load_calendar_week_header(&first_weekday, &header);
  return "<table class=\"calMonth\">" + header +
         render_month_calendar_cells(std::move(query), std::move(criteria), std::move(mode),
                                     first_weekday, month_time) +
         "</table>";
}

std::string render_month_calendar_cells(IndexQuery query, SearchCriteria criteria,
                                        std::string /*mode*/, int first_weekday,
                                        int64_t month_time) {
  std::tm local{};
  // A time that cannot be converted gives no cells; the table around them then holds the header
  // alone.
  if (!platform::local_time(static_cast<time_t>(month_time), &local)) return std::string();
  const int year = local.tm_year + 1900;
  const int month = local.tm_mon + 1;
  const int last_day = days_in_month(year, month);
  // Only the shown month's days are looked up below: only they are read.
  std::vector<CalendarDayRow> rows;
  image_db().get_cal_images(query, criteria, &rows, day_stamp(year, month, 1),
                            day_stamp(year, month, last_day));
  const std::map<int64_t, FirstImage> days =
      first_images(rows, [](const CalendarDayRow& row) { return row.day; });
  // The weekday of the 1st, Monday 1 to Sunday 7.
  int first = civil_weekday(year, month, 1);
  if (first == 0) first = 7;
  // The cells before the 1st. For a Friday, first is 5: five blanks when the week begins on
  // Sunday, four when it begins on Monday.
  int blanks = first_weekday == kSundayFirst ? first : first - 1;
  // Happens only with Sunday first and the 1st on a Sunday, which needs no blank row.
  if (blanks == 7) blanks = 0;
  // Taken before the loop counts blanks down. Without blanks, 5 rows hold 35 cells, enough for 31
  // days; with at most 6 blanks up to 37 cells are needed, which 6 rows hold.
  const int row_count = blanks == 0 ? 5 : 6;
  const CalendarDayCounts& calendar = calendar_day_counts();
  // A day's link opens it in the month calendar.
  const CalendarParams month_view = calendar_params_of(CalendarView::kCalendar);

  std::string text = "<tr>";
  int day = 1;
  // Stays set once the month is over, so that the rows left add no cells and remain empty.
  bool ended = false;
  for (int row = 0; row < row_count; ++row) {
    for (int column = 0; column < 7 && !ended; ++column) {
      if (blanks > 0) {
        text += "<td ></td>\r\n";
        --blanks;
      } else if (day <= last_day) {
        const auto found = days.find(day_stamp(year, month, day));
        if (found != days.end()) {
          const std::string date =
              std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
          text += full_cell(found->second, std::to_string(day),
                            calendar.build_calendar_url(query, month_view, date));
        } else {
          text += "<td class=\"calDayCellEmpty\">" + std::to_string(day) + "</td>\r\n";
        }
        ++day;
      } else if (column == 0) {
        // The month ended with the row before: no more cells.
        ended = true;
      } else {
        text += "<td></td>\r\n";
      }
    }
    // Closes this row and opens the next one in advance; after the loop the last four characters,
    // an opening tr tag too many, are cut off.
    text += "</tr><tr>";
  }
  if (text.size() > 10) text.resize(text.size() - 4);
  return text;
}

std::string render_week_calendar_table(IndexQuery query, SearchCriteria criteria, std::string mode,
                                       std::string date) {
  int first_weekday = kSundayFirst;
  std::string header;
  load_calendar_week_header(&first_weekday, &header);
  return "<br/><br/><table class=\"calMonth\">" + header +
         render_week_calendar_row(std::move(query), std::move(criteria), std::move(mode),
                                  first_weekday, std::move(date)) +
         "</table>";
}

std::string render_week_calendar_row(IndexQuery query, SearchCriteria criteria,
                                     std::string /*mode*/, int first_weekday, std::string date) {
  std::vector<CalendarWeekdayRow> rows;
  image_db().get_weekly_images(query, criteria, &rows);
  const std::map<int64_t, FirstImage> weekdays =
      first_images(rows, [](const CalendarWeekdayRow& row) { return int64_t{row.weekday}; });

  // The week parameter stands last, so that each cell has only to append its weekday digit.
  const std::string base = build_index_url(query) +
                           calendar_view_parameter(calendar_params_of(CalendarView::kWeekly)) +
                           "&posted=" + url_query_value(date) + "&week=";
  std::string text = "<tr>";
  for (int column = 0; column < 7; ++column) {
    // Weekday 0 is Sunday. With Monday first, columns 0 to 5 give 1 to 6 and column 6 gives 0.
    const int weekday = first_weekday == kSundayFirst ? column : (column < 6 ? column + 1 : 0);
    const auto found = weekdays.find(weekday);
    if (found != weekdays.end())
      text += full_cell(found->second, "", base + std::to_string(weekday));
    else
      text += "<td class=\"calDayCellEmpty\"></td>\r\n";
  }
  text += "</tr>";
  return text;
}

}  // namespace gallery
