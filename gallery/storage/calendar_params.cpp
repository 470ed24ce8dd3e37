/*
 * Parses the calendar parameters out of a listing's raw query string and turns the parsed view
 * back into link text.
 */
#include "storage/calendar_params.h"

#include "base/string_util.h"

namespace gallery {

bool CalendarParams::has_weekday() const {
  // The length test comes first, so week[0] is read only when there is one, and text such as "12"
  // is refused.
  return week.size() == 1 && week[0] >= '0' && week[0] <= '6';
}

std::string CalendarParams::view_text() const {
  switch (view) {
    case CalendarView::kNone: return "";
    case CalendarView::kList: return "list";
    case CalendarView::kCalendar: return "calendar";
    case CalendarView::kWeekly: return "weekly";
    case CalendarView::kUnnamed: return unnamed_view;
  }
  return "";
}

CalendarParams calendar_params_of(CalendarView view) {
  CalendarParams params;
  params.view = view;
  return params;
}

CalendarParams read_calendar_params(const IndexQuery& query) {
  CalendarParams params;
  const std::string cal = query_value("cal=", query.query);
  if (cal.empty()) {
    params.view = CalendarView::kNone;
  } else if (cal == "list") {
    params.view = CalendarView::kList;
  } else if (cal == "calendar") {
    params.view = CalendarView::kCalendar;
  } else if (cal == "weekly") {
    params.view = CalendarView::kWeekly;
  } else {
    // Unknown text is kept so that view_text can write it back unchanged: cal=foo yields "foo"
    // again.
    params.view = CalendarView::kUnnamed;
    params.unnamed_view = cal;
  }
  params.week = query_value("week=", query.query);
  params.posted = query_value("posted=", query.query);
  return params;
}

}  // namespace gallery
