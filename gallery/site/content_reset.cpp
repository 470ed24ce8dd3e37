/*
 * Resets the index session first, then the calendar's day counts, in one call.
 */
#include "site/content_reset.h"

#include "site/calendar/calendar_day_counts.h"
#include "site/index_session.h"

namespace gallery {

void reset_after_content_change() {
  index_session().reset_index_session();
  calendar_day_counts().clear_day_counts();
}

}  // namespace gallery
