/*
 * Answers the calendar's two requests, which share state through the index session. The bar
 * request works out the month to show, stores its time and refreshes the session's listing for it.
 * The frame request takes no query of its own and draws the grid from what the session holds, so
 * it follows a newly chosen month once the bar request has run.
 */
#include "site/calendar/calendar_bar.h"

#include <vector>

#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "site/calendar/calendar_day_counts.h"
#include "site/calendar/calendar_tables.h"
#include "site/index_session.h"
#include "site/sort_order_title.h"
#include "storage/calendar_params.h"

namespace gallery {
namespace {

// The posted list wins when both lists are set; with neither the mode is empty.
std::string mode_of(const IndexQuery& query) {
  if (!query.posted_list.empty()) return "posted";
  if (!query.created_list.empty()) return "created";
  return std::string();
}

}  // namespace

int calendar_bar_json(IndexQuery query, std::string* out) {
  GalleryState& state = gallery_state();
  IndexSession& session = index_session();
  CalendarDayCounts& calendar = calendar_day_counts();
  const CalendarParams params = read_calendar_params(query);

  CalendarNavigation navigation =
      calendar.build_calendar_navigation(CalendarBar::kMonthsOnly, query, state.criteria);
  const bool empty = navigation.empty;
  const std::string& date = navigation.date;
  std::string& bar = navigation.bar;
  std::string& nav = navigation.nav;
  session.calendar_month = navigation.month_time;

  std::string code;
  std::string title = sort_order_title(query, &code);
  query.image_order = code.empty() ? state.sort_code : code;

  std::vector<std::string> fields;
  split_string("-", true, "", &fields, date);
  const int parts = static_cast<int>(fields.size());
  // The navigation may have chosen another period than the one asked for, for example the last
  // month when none was named. The listing must cover the period shown, so the range is set before
  // the refresh. The texts are compared, so "2024-05" also differs from "2024-5".
  if (date != params.posted) set_posted_range(date, &query);
  session.refresh_page_images(&query, params.view, params.week, date, parts, false);

  // Without images in the calendar the sort order title made above stays. Otherwise the title is
  // made from the session's query, read after the refresh.
  if (!empty) {
    const IndexQuery& cached = session.last_query;
    title =
        calendar.render_calendar_title(cached, mode_of(cached), params, parts > 0 ? fields[0] : "",
                                       parts > 1 ? fields[1] : "", parts > 2 ? fields[2] : "");
  }
  translate_marks(&title);
  translate_marks(&bar);
  translate_marks(&nav);

  *out = json_object({{"stat", "ok"},
                      {"year", navigation.year_link},
                      {"nb_images", std::to_string(navigation.count)},
                      {"title", title},
                      {"bar", bar},
                      {"nav", nav}});
  return 0;
}

int calendar_bar_reply(IndexQuery query, PageReply* reply) {
  calendar_bar_json(std::move(query), &reply->body);
  reply->content_type = "text/plain; charset=utf-8";
  return 0;
}

int render_calendar_frame(PageReply* reply) {
  const IndexQuery query = index_session().last_query;
  std::string page;
  load_template(kCalendarFrameTemplate, &page);
  fill_markup(&page, "{$cal_html}",
              render_month_calendar_table(query, gallery_state().criteria, mode_of(query),
                                          index_session().calendar_month));
  // Runs after the grid is filled in, so that translation marks inside the grid are resolved too.
  translate_marks(&page);
  reply->body = std::move(page);
  reply->content_type = "text/html";
  return 0;
}

}  // namespace gallery
