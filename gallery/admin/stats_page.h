// The statistics page ("History"): page views as a table of bars per year,
// then per month of a year, per day of a month and per hour of a day, with
// a breadcrumb back up. AdminPageParts::render_stats_page builds the page;
// the helpers below build its pieces.
#pragma once

#include <string>

namespace gallery {

// The period the page shows, from the query's year=, month= and day=. A
// value that names no real year (1-9999), month (1-12) or day of that month
// is dropped, as is a month without a year and a day without a month; "03"
// reads as 3. Texts are empty where unset.
struct StatsPeriod {
  std::string year;
  std::string month;
  std::string day;
};
StatsPeriod read_stats_period(const std::string& year, const std::string& month,
                              const std::string& day);

// The links back up to the whole history, the year and the month.
int build_stats_breadcrumb(std::string year, std::string month, std::string day, std::string* out);

// "5({'day3'|@translate})": a day of the month and its weekday (0 Sunday).
std::string stats_day_label(int day, int weekday);
// "{'month9'|@translate}".
std::string stats_month_label(int month);
// The bar of `count` against the largest count, 400 pixels at most, as
// "%.1f"; "0.0" when `max` is not above 0.
std::string stats_bar_width(int count, int max);

}  // namespace gallery
