// The calendar of the index page: the images of a listing by posting day or
// by creation day. CalendarDayCounts caches the number of images per day of
// the calendar listing shown and builds its navigation: the year selector,
// the bar of months, the links to the previous and the next month, the view
// switch and the title, all linked through build_calendar_url.
//
// Days are the Unix times of 00:00 UTC of a calendar date (negative before
// 1970); the year and month of a day are those of that UTC date. A listing
// is a calendar listing when its posted_list (posting day) or created_list
// (creation day) is set; its cal= (view: see CalendarView),
// posted= (year, year-month or year-month-day) and week= (weekday 0-6)
// come from the whole query string.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "storage/calendar_params.h"
#include "storage/content_changes.h"
#include "storage/listing_query.h"
#include "storage/listing_sql.h"

namespace gallery {

// A year (month 0) or a month of the day counts, with its number of images.
struct CalendarPeriod {
  int year = 0;
  int month = 0;
  int count = 0;
};

// The navigation of a calendar listing.
struct CalendarNavigation {
  bool empty = true;       // the listing has no dated image
  int count = 0;           // the images of the shown month (weekly view: of the shown year)
  std::string date;        // the shown period, "2019-3" or "2019-3-7" (weekly view: "2019")
  int64_t month_time = 0;  // 00:00 local time of the shown period's first day
  // The year selector and the month bar (CalendarBar::kMonthsOnly: the
  // month bar alone, which replaces the page's "Month12" element).
  std::string bar;
  // The previous/next month links; bar and nav are empty when a day or a
  // weekday was asked for.
  std::string nav;
  std::string year_link;  // the shown year's option value; empty when it has no images
};

// What CalendarNavigation::bar holds.
enum class CalendarBar {
  kYearsAndMonths,  // the year selector, then the month bar
  kMonthsOnly,      // the month bar alone
};

// The month bar of the shown year and what it found on the way.
struct MonthBar {
  std::string months;     // the "Month12" element
  std::string nav_items;  // the links to the previous and the next month
  int count = 0;          // the shown month's images
};

// Threads: only requests that hold the request mutex (base/request_lock.h) call it.
class CalendarDayCounts {
 public:
  // Builds the navigation of the calendar listing `query` (criteria: the
  // advanced-search form): CalendarNavigation::empty, and nothing else set,
  // when the listing has no dated image. The day counts are read again only
  // when the listing's condition changes (the period shown is not part of
  // it) or content was written since they were read.
  CalendarNavigation build_calendar_navigation(CalendarBar bar, IndexQuery query,
                                               SearchCriteria criteria);

  // Forgets the day counts and their condition: the next navigation reads
  // them afresh. After a gallery switch (another database shown) the counts
  // of the database left are put aside and those of the database shown
  // given back, provided that no content was written since they were shown
  // (content_changes.h).
  void clear_day_counts();

  // The listing's index link, then "&cal=" and the text of `view`'s view,
  // then "&posted=" and the date, each only when not empty.
  std::string build_calendar_url(IndexQuery query, const CalendarParams& view,
                                 std::string date) const;

  // One option of the year selector from `templ` ({$url}, {$ID}, {$nb});
  // empty when the entry's year equals *last_year, which it then becomes.
  std::string render_calendar_year_option(IndexQuery query, const CalendarParams& view,
                                          CalendarPeriod entry, int* last_year,
                                          std::string templ) const;

  // One month of the bar from `templ` ({$url}, {$ID}, {$nb}); adds the
  // entry's count to *count.
  std::string render_calendar_month_item(IndexQuery query, const CalendarParams& view,
                                         CalendarPeriod entry, int* count, std::string templ) const;

  // The switch between the monthly list, the month calendar and the weekly
  // list, the current view ticked and named.
  std::string render_calendar_view_switch(IndexQuery query, CalendarView view,
                                          std::string date) const;

  // The heading: the date kind, then the shown year, month and day (month
  // and day may be empty), or the weekday and year of the weekly view;
  // its links keep `view`'s view.
  std::string render_calendar_title(IndexQuery query, std::string mode, const CalendarParams& view,
                                    std::string year, std::string month, std::string day) const;

  // The cached counts (for tests and the benchmark).
  const std::map<int64_t, int32_t>& day_counts() const { return day_counts_; }

 private:
  // Reads the day counts of the listing's condition unless they are the
  // cached ones. False when the listing has no dated image.
  bool refresh_day_counts(const IndexQuery& query, const SearchCriteria& criteria);
  // The year selector, the shown year selected; *year_link its option value.
  std::string year_selector(const IndexQuery& query, const CalendarParams& view,
                            const std::vector<CalendarPeriod>& years, int shown_year,
                            std::string* year_link) const;
  // The month bar of the shown year and month.
  MonthBar month_bar(const IndexQuery& query, const CalendarParams& view,
                     const std::vector<CalendarPeriod>& months, int shown_year,
                     int shown_month) const;

  struct ShelvedCounts {
    ListingSql condition;
    std::map<int64_t, int32_t> day_counts;
    ContentStamp stamp;  // when they were read
  };

  ListingSql condition_;
  std::map<int64_t, int32_t> day_counts_;
  std::string counts_database_;  // shown_database_identity() when they were read
  ContentStamp counts_stamp_;    // when they were read
  std::map<std::string, ShelvedCounts> shelf_;
};

// The one calendar of the process.
CalendarDayCounts& calendar_day_counts();

}  // namespace gallery
