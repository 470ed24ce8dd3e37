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

// What the steps of one content area share.
struct ListingView {
  CalendarParams params;  // the query's calendar parameters
  // A calendar view's navigation (left empty outside calendar views).
  CalendarNavigation calendar;
  bool no_dated_images = false;          // a calendar view of a listing without dated images
  std::vector<std::string> date_fields;  // calendar.date at "-"
  int date_parts = 0;
  std::string sort_title;
};

// Sorts the listing, splits the calendar's date, caps the count and sets
// the listing's period.
void prepare_listing(IndexQuery* query, ListingView* view, int* count) {
  GalleryState& state = gallery_state();
  const std::string& posted = view->params.posted;
  std::string code;
  view->sort_title = sort_order_title(*query, &code);
  query->image_order = code.empty() ? state.sort_code : code;

  const std::string& date = view->calendar.date;
  split_string("-", true, "", &view->date_fields, date);
  view->date_parts = static_cast<int>(view->date_fields.size());

  if (*count > kCountCap &&
      (!query->q.empty() || !query->no_tag.empty() || !query->home.empty() ||
       !query->recent_pics.empty() || query->search == "q") &&
      !(view->params.view == CalendarView::kCalendar && view->date_parts == 2) &&
      !(view->params.view == CalendarView::kWeekly && view->params.week.empty()))
    *count = kCountCap;

  if (date != posted) set_posted_range(date, query);
}

// The search rules of an advanced search; empty otherwise.
std::string search_rules(const IndexQuery& query) {
  std::string rules;
  if (query.search == "q") search_rules_html(&rules, gallery_state().criteria);
  return rules;
}

// Reads the block's images into the index session and notes its first
// image. Returns the number of further pages.
int refresh_page_images(IndexQuery* query, const ListingView& view, int* count) {
  GalleryState& state = gallery_state();
  IndexSession& session = index_session();
  session.refresh_page_images(query, view.params.view, view.params.week, view.calendar.date,
                              view.date_parts, true);
  const IndexQuery& cached = session.last_query;
  if (is_calendar_view(cached) && view.date_parts == 3) *count = state.current_image_count();

  session.start_image_id.clear();
  if (!session.page_images.empty()) {
    const std::vector<std::string> at_start =
        state.current_image_ids(listing_position(cached.start), 1);
    if (!at_start.empty()) session.start_image_id = at_start.front();
  }

  int more = 0;
  session.count_more_pages(*query, &more);
  return more;
}

// The navigation bar of the block, unless a calendar view shows the whole
// period.
std::string navigation_bar(const ListingView& view) {
  std::string bar;
  if (view.no_dated_images) return bar;
  if ((view.params.view == CalendarView::kWeekly && view.params.week.empty()) ||
      (view.params.view == CalendarView::kCalendar && view.date_parts != 3))
    return bar;
  GalleryState& state = gallery_state();
  const IndexQuery& cached = index_session().last_query;
  const std::string& date = view.calendar.date;
  const int64_t start = listing_position(cached.start);
  state.viewer_page = static_cast<int>(start / kImagesPerBlock);
  std::string url = build_index_url(cached);
  if (!date.empty()) url += "&posted=" + url_query_value(date);
  url += calendar_view_parameter(view.params);
  if (!view.params.week.empty()) url += "&week=" + url_query_value(view.params.week);
  build_navigation_bar(&bar, url, state.current_image_count(), static_cast<int>(start),
                       kImagesPerBlock);
  fill_markup(&bar, "{$display100}", snippet("display100"));
  return bar;
}

// Fills the title and, in calendar views, the view switch; the month frame
// or the week row go into *album_row. True when one of them did.
bool fill_title_and_calendar(const IndexQuery& query, const ListingView& view,
                             std::string* album_row, bool* title_placed, std::string* page) {
  if (view.no_dated_images) return false;
  IndexSession& session = index_session();
  const IndexQuery& cached = session.last_query;
  if (!is_calendar_view(cached)) {
    if (!session.page_images.empty()) {
      fill_markup(page, "{$calendarTitle}", view.sort_title);
      *title_placed = true;
    }
    return false;
  }
  CalendarDayCounts& calendar = calendar_day_counts();
  const CalendarView cal = view.params.view;
  const std::string& date = view.calendar.date;
  const int date_parts = view.date_parts;
  bool calendar_shown = false;  // the month frame or the week row
  const std::string kind = cached.posted_list.empty() ? "created" : "posted";
  const std::string year = date_parts > 0 ? view.date_fields[0] : "";
  const std::string month = date_parts > 1 ? view.date_fields[1] : "";
  const std::string day = date_parts > 2 ? view.date_fields[2] : "";
  if (cal != CalendarView::kWeekly && date.size() <= 4) {
    fill_markup(page, "{$calendarViews}", calendar.render_calendar_view_switch(cached, cal, ""));
    session.start_image_id.clear();
  } else {
    fill_markup(page, "{$calendarViews}",
                calendar.render_calendar_view_switch(cached, cal,
                                                     month.empty() ? year : year + "-" + month));
    if (cal == CalendarView::kCalendar && date_parts < 3) {
      session.calendar_month = view.calendar.month_time;
      std::string frame = snippet("cal_html");
      fill_text(&frame, "{$args}", query.query, TextContext::kAttribute);
      *album_row += frame;
      calendar_shown = true;
    }
    // The weekdays of the year until one is chosen; then its images.
    if (cal == CalendarView::kWeekly && read_calendar_params(cached).week.empty()) {
      *album_row += render_week_calendar_table(cached, gallery_state().criteria, kind, date);
      calendar_shown = true;
    }
  }
  fill_markup(page, "{$calendarTitle}",
              calendar.render_calendar_title(cached, kind, view.params, year, month, day));
  *title_placed = true;
  return calendar_shown;
}

// The album row (sub-album tiles, or the message of a search without
// results), the thumbnails of the block and the script that loads the
// further pages.
void build_listing(const ListingView& view, int more, std::string* album_row,
                   std::string* album_tiles, std::string* script, std::string* thumbnails) {
  GalleryState& state = gallery_state();
  IndexSession& session = index_session();
  const IndexQuery& cached = session.last_query;
  if (!cached.q.empty() && session.page_images.empty()) {
    *album_row = snippet("search_results");
    fill_text(album_row, "{$q}", cached.q, TextContext::kHtml);
  } else if (cached.q.empty() && !cached.category.empty() && !is_calendar_view(cached)) {
    std::vector<CategoryRecord> albums = state.cached_categories();
    build_album_thumbnails(album_tiles, "", cached.category, albums);
    if (!album_tiles->empty()) *album_row += kAlbumTilesSlot;
  }

  ThumbnailView& thumbs = thumbnail_view();
  *script = snippet("thumbnailscript");
  fill_markup_all(script, "{$rowHeight}",
                  std::to_string(static_cast<int>(thumbs.get_thumbnail_height())));
  fill_markup(script, "{$maxPage}", std::to_string(more));
  // The pages fetched while scrolling name this listing, so that they go
  // on in the order this page shows and its sort box marks.
  const int64_t listing = session.remember_listing();
  fill_markup(script, "{$listing}", std::to_string(listing));

  const bool show_thumbnails = view.params.view == CalendarView::kWeekly
                                   ? !read_calendar_params(cached).week.empty()
                                   : !(is_calendar_view(cached) && view.calendar.date.size() <= 4);
  if (show_thumbnails) {
    thumbs.build_image_thumbnails(thumbnails, cached, session.page_images, listing);
    session.keep_day_heading();
  }
  // An empty listing says what is empty and what to do.
  if (show_thumbnails && session.page_images.empty() && album_row->empty()) {
    if (cached.search == "q") {
      *album_row = snippet("search_nothing");
    } else if (cached.q.empty() && !cached.category.empty() && !is_calendar_view(cached)) {
      *album_row = snippet("album_empty");
      fill_text(album_row, "{$id}", cached.category, TextContext::kAttribute);
    }
  }
}

}  // namespace

int render_index_content(IndexQuery query, int* count, std::string* page, std::string* album_tiles,
                         std::string* tag_menu) {
  album_tiles->clear();
  GalleryState& state = gallery_state();
  ListingView view;
  view.params = read_calendar_params(query);

  // Visit counts change between requests: the most-visited list is always
  // built anew.
  if (query.most_visited == "1" && !is_calendar_view(query)) {
    state.clear_search_cache();
    index_session().reset_index_session();
  }

  // Calendar views: the date in force, the month's first moment, the bar
  // and the previous/next links; outside calendar views they stay empty.
  if (is_calendar_view(query)) {
    view.calendar = calendar_day_counts().build_calendar_navigation(CalendarBar::kYearsAndMonths,
                                                                    query, state.criteria);
    view.no_dated_images = view.calendar.empty;
    *count = view.calendar.count;
  }

  prepare_listing(&query, &view, count);
  const std::string rules = search_rules(query);
  const int more = refresh_page_images(&query, view, count);

  tag_menubar_for_results(tag_menu);

  const std::string bar = navigation_bar(view);
  bool title_placed = false;
  std::string album_row;
  const bool calendar_shown = fill_title_and_calendar(query, view, &album_row, &title_placed, page);
  fill_markup(page, "{$navigationBar}", bar);
  if (!title_placed) fill_markup(page, "{$calendarTitle}", "");

  std::string script;
  std::string thumbnails;
  // The album row and the thumbnails, unless the month frame or the week
  // row takes the album row.
  if (!calendar_shown) build_listing(view, more, &album_row, album_tiles, &script, &thumbnails);

  fill_markup(page, "{$calendarBar_html}", view.calendar.bar);
  fill_markup(page, "{$calendar_nav}", view.calendar.nav);
  fill_markup(page, "{$search_rules}", rules);
  fill_markup(page, "{$thumbnailscript}", script);
  fill_markup(page, "max-height:1024px;", album_row.empty() ? "display:none;" : "");
  fill_markup(page, "{$CATEGORIES}", album_row);
  fill_markup(page, "{$THUMBNAILS}", thumbnails);
  return 0;
}

}  // namespace gallery
