#include "site/index_content.h"

#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/navigation_bar.h"
#include "pages/page_fill.h"
#include "pages/tag_menubar.h"
#include "pages/view_urls.h"
#include "site/album_thumbnails.h"
#include "site/calendar/calendar_day_counts.h"
#include "site/calendar/calendar_tables.h"
#include "site/index_session.h"
#include "site/search/search_form.h"
#include "site/sort_order_title.h"
#include "site/thumbnail_view.h"
#include "storage/calendar_params.h"

namespace gallery {
namespace {

// Listings that can count more images than a page ever shows are capped.
constexpr int kCountCap = 10000;

bool is_calendar_view(const IndexQuery& query) {
  return !query.posted_list.empty() || !query.created_list.empty();
}

}  // namespace

int render_index_content(IndexQuery query, int* count, std::string* page) {
  GalleryState& state = gallery_state();
  IndexSession& session = index_session();
  const auto [cal, week, posted] = read_calendar_params(query);

  // Visit counts change between requests: the most-visited list is always
  // built anew.
  if (query.most_visited == "1" && !is_calendar_view(query)) {
    state.clear_search_cache();
    session.reset_index_session();
  }

  // Calendar views: the date in force, the month's first moment, the bar
  // and the previous/next links; outside calendar views they stay empty.
  CalendarDayCounts& calendar = calendar_day_counts();
  std::string date;
  int64_t month_time = 0;
  std::string calendar_bar;
  std::string calendar_nav;
  bool calendar_empty = false;
  if (is_calendar_view(query)) {
    std::string year_link;
    calendar_empty = calendar.build_calendar_navigation(0, query, state.criteria, count, &date,
                                                        &month_time, &calendar_bar,
                                                        &calendar_nav, &year_link) == 1;
  }

  std::string code;
  const std::string sort_title = sort_order_title(query, &code);
  query.image_order = code.empty() ? state.sort_code : code;

  std::vector<std::string> date_fields;
  split_string("-", true, "", &date_fields, date);
  const int date_parts = static_cast<int>(date_fields.size());

  if (*count > kCountCap &&
      (!query.q.empty() || !query.no_tag.empty() || !query.home.empty() ||
       !query.recent_pics.empty() || query.search == "q") &&
      !(cal == "calendar" && date_parts == 2) && !(cal == "weekly" && week.empty()))
    *count = kCountCap;

  if (date != posted) set_posted_range(date, &query);

  std::string rules;
  if (query.search == "q") search_rules_html(&rules, state.criteria);

  session.refresh_page_images(&query, cal, week, date, date_parts, true);
  const IndexQuery& cached = session.last_query;
  if (is_calendar_view(cached) && date_parts == 3) *count = state.current_image_count();

  session.start_image_id.clear();
  if (!session.page_images.empty()) {
    const std::vector<std::string> ids = state.current_image_ids();
    const int64_t start = listing_position(cached.start);
    if (start < static_cast<int64_t>(ids.size()))
      session.start_image_id = ids[static_cast<size_t>(start)];
  }

  int more = 0;
  session.count_more_pages(query, &more);

  std::string tags;
  tag_menubar_for_results(&tags);
  fill_markup(page, "{$menubar_tags}", tags);

  std::string bar;
  bool title_placed = false;
  std::string album_row;
  bool calendar_shown = false;  // the month frame or the week row
  if (!calendar_empty) {
    if (!(cal == "weekly" && week.empty()) && !(cal == "calendar" && date_parts != 3)) {
      const int64_t start = listing_position(cached.start);
      state.viewer_page = static_cast<int>(start / kImagesPerBlock);
      std::string url = build_index_url(cached);
      if (!date.empty()) url += "&posted=" + url_query_value(date);
      if (!cal.empty()) url += "&cal=" + url_query_value(cal);
      if (!week.empty()) url += "&week=" + url_query_value(week);
      build_navigation_bar(&bar, url, state.current_image_count(), static_cast<int>(start),
                           kImagesPerBlock);
      fill_markup(&bar, "{$display100}", snippet("display100"));
    }
    if (!is_calendar_view(cached) && !session.page_images.empty()) {
      fill_markup(page, "{$calendarTitle}", sort_title);
      title_placed = true;
    }
    if (is_calendar_view(cached)) {
      const std::string kind = cached.posted_list.empty() ? "created" : "posted";
      const std::string year = date_parts > 0 ? date_fields[0] : "";
      const std::string month = date_parts > 1 ? date_fields[1] : "";
      const std::string day = date_parts > 2 ? date_fields[2] : "";
      if (cal != "weekly" && date.size() <= 4) {
        fill_markup(page, "{$calendarViews}", calendar.render_calendar_view_switch(cached, cal, ""));
        session.start_image_id.clear();
      } else {
        fill_markup(page, "{$calendarViews}",
                    calendar.render_calendar_view_switch(
                        cached, cal, month.empty() ? year : year + "-" + month));
        if (cal == "calendar" && date_parts < 3) {
          session.calendar_month = month_time;
          std::string frame = snippet("cal_html");
          fill_text(&frame, "{$args}", query.query, TextContext::kAttribute);
          album_row += frame;
          calendar_shown = true;
        }
        // The weekdays of the year until one is chosen; then its images.
        if (cal == "weekly" && read_calendar_params(cached).week.empty()) {
          album_row += render_week_calendar_table(cached, state.criteria, kind, date);
          calendar_shown = true;
        }
      }
      fill_markup(page, "{$calendarTitle}",
                  calendar.render_calendar_title(cached, kind, cal, year, month, day));
      title_placed = true;
    }
  }
  fill_markup(page, "{$navigationBar}", bar);
  if (!title_placed) fill_markup(page, "{$calendarTitle}", "");

  std::string script;
  std::string thumbnails;
  // The album row and the thumbnails, unless the month frame or the week
  // row takes the album row.
  if (!calendar_shown) {
    if (!cached.q.empty() && session.page_images.empty()) {
      album_row = snippet("search_results");
      fill_text(&album_row, "{$q}", cached.q, TextContext::kHtml);
    } else if (cached.q.empty() && !cached.category.empty() && !is_calendar_view(cached)) {
      std::vector<CategoryRecord> albums = state.cached_categories();
      std::string tiles;
      build_album_thumbnails(&tiles, "", cached.category, albums);
      album_row += tiles;
    }

    ThumbnailView& view = thumbnail_view();
    script = snippet("thumbnailscript");
    fill_markup_all(&script, "{$rowHeight}",
                    std::to_string(static_cast<int>(view.get_thumbnail_height())));
    fill_markup(&script, "{$maxPage}", std::to_string(more));

    const bool show_thumbnails = cal == "weekly"
                                     ? !read_calendar_params(cached).week.empty()
                                     : !(is_calendar_view(cached) && date.size() <= 4);
    if (show_thumbnails) view.build_image_thumbnails(&thumbnails, cached, session.page_images);
  }

  fill_markup(page, "{$calendarBar_html}", calendar_bar);
  fill_markup(page, "{$calendar_nav}", calendar_nav);
  fill_markup(page, "{$search_rules}", rules);
  fill_markup(page, "{$thumbnailscript}", script);
  fill_markup(page, "max-height:1024px;", album_row.empty() ? "display:none;" : "");
  fill_markup(page, "{$CATEGORIES}", album_row);
  fill_markup(page, "{$THUMBNAILS}", thumbnails);
  return 0;
}

}  // namespace gallery
