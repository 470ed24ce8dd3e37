// The two tables of the calendar: the month grid of the month calendar (a
// row per week, each day with images showing its first image, its count and
// a link to the day) and the week row of the weekly list (each weekday of
// the shown year with its first image and a link to that weekday's
// listing). Both begin with the weekday names in the order of the user's
// locale: Sunday first when its week begins on Sunday, Monday first
// otherwise. Each table costs two queries: the per-day (per-weekday) rows
// and the records of their first images.
#pragma once

#include <cstdint>
#include <string>

#include "storage/listing_query.h"

namespace gallery {

// The Windows code of the locale's first weekday (0 Monday ... 6 Sunday)
// and the header that goes with it: "calMonth_thead7" (Sunday first) for 6,
// "calMonth_thead1" (Monday first) for every other code. Returns 0.
int load_calendar_week_header(int* first_weekday, std::string* header);

// "<table class="calMonth">", the header, the weeks of the month of the
// local date of `month_time`, "</table>". The mode text is not used.
std::string render_month_calendar_table(IndexQuery query, SearchCriteria criteria, std::string mode,
                                        int64_t month_time);

// The rows of the month grid for a first-weekday code.
std::string render_month_calendar_cells(IndexQuery query, SearchCriteria criteria, std::string mode,
                                        int first_weekday, int64_t month_time);

// "<br/><br/><table class="calMonth">", the header, the week row of the
// shown year `date`, "</table>". The mode text is not used.
std::string render_week_calendar_table(IndexQuery query, SearchCriteria criteria, std::string mode,
                                       std::string date);

// The week row for a first-weekday code.
std::string render_week_calendar_row(IndexQuery query, SearchCriteria criteria, std::string mode,
                                     int first_weekday, std::string date);

}  // namespace gallery
