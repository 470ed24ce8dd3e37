#include "storage/calendar_params.h"

#include "base/string_util.h"

namespace gallery {

bool CalendarParams::has_weekday() const {
  return week.size() == 1 && week[0] >= '0' && week[0] <= '6';
}

CalendarParams read_calendar_params(const IndexQuery& query) {
  CalendarParams params;
  params.cal = query_value("cal=", query.query);
  params.week = query_value("week=", query.query);
  params.posted = query_value("posted=", query.query);
  return params;
}

}  // namespace gallery
