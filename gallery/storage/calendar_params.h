// The calendar's parameters of a listing URL, read from its query string in
// one place. The listing record keeps them only inside its raw query, so the
// pages, the title, the URL builders and the SQL writer all read them
// through read_calendar_params and see the same values.
#pragma once

#include <string>

#include "storage/listing_query.h"

namespace gallery {

// The calendar view cal= names.
enum class CalendarView {
  kNone,      // no cal= (or an empty one)
  kList,      // "list": the monthly list
  kCalendar,  // "calendar": the month calendar
  kWeekly,    // "weekly": the weekly list
  kUnnamed,   // any other text: shown as the list, carried on in links as typed
};

// What cal=, week= and posted= say: the view parsed, the others as typed
// (raw, not URL-decoded), "" for one that is absent.
struct CalendarParams {
  CalendarView view = CalendarView::kNone;
  std::string week;          // the weekday of the weekly view; see has_weekday
  std::string posted;        // the period: "year", "year-month" or "year-month-day"
  std::string unnamed_view;  // cal= as typed when the view is kUnnamed

  // Whether week= is one weekday number, "0" (Sunday) to "6": the only
  // week= text that may reach a page or a statement.
  bool has_weekday() const;

  // The cal= text that links write for the view: its name, the text as
  // typed for kUnnamed, "" for kNone.
  std::string view_text() const;
};

// Parameters that name `view` (a named one) and nothing else: the view of
// a link that opens another view.
CalendarParams calendar_params_of(CalendarView view);

// The calendar parameters of `query`'s raw query string.
CalendarParams read_calendar_params(const IndexQuery& query);

}  // namespace gallery
