// What the index page remembers of the gallery's content: the listing and
// its images in the index session, the calendar's day counts. After every
// change of content (a gallery switch, an import, an edit or deletion of
// images) both are forgotten together, so that the next listing and the
// next calendar read the gallery afresh.
#pragma once

namespace gallery {

// index_session().reset_index_session() and
// calendar_day_counts().clear_day_counts().
void reset_after_content_change();

}  // namespace gallery
