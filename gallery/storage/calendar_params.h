// The calendar's parameters of a listing URL, read from its query string in
// one place. The listing record keeps them only inside its raw query, so the
// pages, the title, the URL builders and the SQL writer all read them
// through read_calendar_params and see the same values.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// What cal=, week= and posted= say, as typed (raw, not URL-decoded), "" for
// one that is absent. The members stay in this order: callers take them
// apart as [cal, week, posted].
struct CalendarParams {
  std::string cal;     // the calendar view: "calendar", "weekly" or "" (none)
  std::string week;    // the weekday of the weekly view; see has_weekday
  std::string posted;  // the period: "year", "year-month" or "year-month-day"

  // Whether week= is one weekday number, "0" (Sunday) to "6": the only
  // week= text that may reach a page or a statement.
  bool has_weekday() const;
};

// The calendar parameters of `query`'s raw query string.
CalendarParams read_calendar_params(const IndexQuery& query);

}  // namespace gallery
