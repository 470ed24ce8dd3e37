/*
 * Counts a listing's images per day and turns the counts into the calendar's year selector, month
 * bar, previous/next links and titles. A navigation request refreshes the kept day counts, sums
 * them into years and months, chooses the period to show from posted= and then renders around that
 * choice. The counts are kept between requests with the condition they were read for and a stamp
 * that tells whether content was written since; counts of another database can wait on a shelf
 * while a different gallery is shown. The texts still carry translation marks, which the caller
 * resolves.
 */
#include "site/calendar/calendar_day_counts.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/string_util.h"
#include "core/first_reads.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/view_urls.h"
#include "platform/clock.h"
#include "platform/time_zone.h"
#include "storage/calendar_params.h"
#include "storage/content_changes.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kYearSelected[] =
    "<option value=\"{$url}\" selected=\"selected\">{$ID} ({$nb})</option>";
constexpr char kYearOther[] = "<option value=\"{$url}\" >{$ID} ({$nb})</option>";
constexpr char kCalendarBarStart[] = "<div id=\"calMonth\" class=\"calendarCalBar\" >";
constexpr char kTitleLink[] =
    "<a href=\"{$url}\"><span class=\"show-for-print\">{$name}</span></a>";

// A piece of posted=: its leading decimal digits (0 when there are none),
// held to [0, limit] so that a long run of digits stays a plain number.
int read_piece(const std::string& piece, long limit) {
  // strtol reports overflow through errno and does not reset it on success. Without this line an
  // ERANGE left by an earlier call would turn "5" into the limit.
  errno = 0;
  long value = std::strtol(piece.c_str(), nullptr, 10);
  if (errno == ERANGE || value > limit) value = limit;
  if (value < 0) value = 0;
  return static_cast<int>(value);
}

// 00:00 local time of the date. The zone decides whether daylight saving is
// in force that day, so the time is the real local midnight all year round.
int64_t local_midnight(int year, int month, int day) {
  // mktime carries fields that are out of range into their neighbours: month 0 of 2024 becomes
  // December 2023, and day 0 the last day of the month before. The pieces of posted= are not held
  // to real months and days, so such values can arrive here.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

// The year and month (1-12) of a day's UTC date.
bool day_year_month(int64_t day, int* year, int* month) {
  std::tm fields{};
  // On failure the outputs are left as they were, and the caller must skip the day.
  if (!platform::utc_time(static_cast<time_t>(day), &fields)) return false;
  *year = fields.tm_year + 1900;
  *month = fields.tm_mon + 1;
  return true;
}

// Gives a mark such as "{'month5'|@translate}" and not a name, so the result has to pass through
// translate_marks before it is shown.
std::string month_mark(int month) { return "{'month" + std::to_string(month) + "'|@translate}"; }

// A link of the previous/next items: the snippet with its URL and label.
std::string month_link(const char* id, const std::string& url, const CalendarPeriod& entry) {
  std::string item = snippet(id);
  fill_text(&item, "{$url}", url, TextContext::kAttribute);
  fill_markup_all(&item, "{$year}", month_mark(entry.month) + " " + std::to_string(entry.year));
  return item;
}

}  // namespace

// One object for the whole process, made at the first call, so the kept counts outlast a request.
CalendarDayCounts& calendar_day_counts() {
  static CalendarDayCounts counts;
  return counts;
}

// Drops the kept counts, or swaps them when the shown database has changed. Called again for the
// same database it leaves no counts, so the next refresh reads them anew.
void CalendarDayCounts::clear_day_counts() {
  const std::string shown = shown_database_identity();
  sqlite3* const handle = image_db().handle();
  // Counts of the database left are put aside when nothing was written
  // since they were read; given back when nothing was written since then.
  if (!counts_database_.empty() && counts_database_ != shown && !day_counts_.empty() &&
      counts_stamp_.fresh(handle))
    shelf_[counts_database_] =
        ShelvedCounts{std::move(condition_), std::move(day_counts_), counts_stamp_};
  // Needed after the moves above too: a moved-from container holds an unspecified value until it
  // is cleared.
  condition_ = ListingSql();
  day_counts_.clear();
  counts_stamp_.clear();
  const auto found = shelf_.find(shown);
  if (found != shelf_.end()) {
    // The shelf is used when coming back from another database. For the same database the call
    // means to forget, so the shelved entry is dropped unused; a stale entry is dropped as well.
    if (counts_database_ != shown && found->second.stamp.fresh(handle)) {
      condition_ = std::move(found->second.condition);
      day_counts_ = std::move(found->second.day_counts);
      counts_stamp_ = found->second.stamp;
    }
    shelf_.erase(found);
  }
  // Set last, because both comparisons above need the name of the database the counts belonged to.
  counts_database_ = shown;
}

// Joins the listing's address, the view and, when `date` is not empty, the period: "2024-5" adds
// "&posted=2024-5".
std::string CalendarDayCounts::build_calendar_url(IndexQuery query, const CalendarParams& view,
                                                  std::string date) const {
  std::string url = build_index_url(query) + calendar_view_parameter(view);
  if (!date.empty()) url += "&posted=" + url_query_value(date);
  return url;
}

std::string CalendarDayCounts::render_calendar_year_option(IndexQuery query,
                                                           const CalendarParams& view,
                                                           CalendarPeriod entry, int* last_year,
                                                           std::string templ) const {
  // Gives nothing for a year equal to the one before it, which keeps one option per year when the
  // entries come in year order. The caller keeps `last_year` across the calls.
  if (entry.year == *last_year) return std::string();
  *last_year = entry.year;
  fill_text(&templ, "{$url}", build_calendar_url(query, view, std::to_string(entry.year)),
            TextContext::kAttribute);
  fill_markup(&templ, "{$ID}", std::to_string(entry.year));
  fill_markup(&templ, "{$nb}", std::to_string(entry.count));
  return templ;
}

// Adds the month's images to *count as well as rendering the item, so a caller that wants one
// month's number has to pass a counter set to 0.
std::string CalendarDayCounts::render_calendar_month_item(IndexQuery query,
                                                          const CalendarParams& view,
                                                          CalendarPeriod entry, int* count,
                                                          std::string templ) const {
  *count += entry.count;
  fill_text(&templ, "{$url}",
            build_calendar_url(query, view,
                               std::to_string(entry.year) + "-" + std::to_string(entry.month)),
            TextContext::kAttribute);
  fill_markup(&templ, "{$ID}", std::to_string(entry.month));
  fill_markup(&templ, "{$nb}", std::to_string(entry.count));
  return templ;
}

std::string CalendarDayCounts::render_calendar_view_switch(IndexQuery query, CalendarView view,
                                                           std::string date) const {
  std::string box = snippet("calendarViews");
  fill_text_all(&box, "{$url}", build_calendar_url(query, CalendarParams{}, date),
                TextContext::kAttribute);
  // The snippet holds a text such as g='list' for each view. The one of the current view is
  // removed and the other two become a style that hides their element, so one stays visible. A
  // view that is neither calendar nor weekly counts as the list.
  constexpr char kHidden[] = "style=\"visibility:hidden\"";
  const bool calendar = view == CalendarView::kCalendar;
  const bool weekly = view == CalendarView::kWeekly;
  const bool list = !calendar && !weekly;
  fill_markup(&box, "g='list'", list ? "" : kHidden);
  fill_markup(&box, "g='calendar'", calendar ? "" : kHidden);
  fill_markup(&box, "g='weekly'", weekly ? "" : kHidden);
  fill_markup(&box, "{$title}",
              calendar ? "{'chronology_monthly_calendar'|@translate}"
              : weekly ? "{'chronology_weekly_list'|@translate}"
                       : "{'chronology_monthly_list'|@translate}");
  return box;
}

// Builds the heading as a trail whose last part is plain text and whose earlier parts are links.
// Year 2024, month 5 and day 3 give a link to 2024, a link to 2024-5 and then "3"; without the day
// the month is the plain part. The weekly view shows the year, with the weekday in front when one
// is given. With neither year nor month the separator goes too.
std::string CalendarDayCounts::render_calendar_title(IndexQuery query, std::string /*mode*/,
                                                     const CalendarParams& view, std::string year,
                                                     std::string month, std::string day) const {
  std::string heading =
      snippet(query.posted_list.empty() ? "calendarTitleCreation" : "calendarTitlePosted");
  std::string url;
  std::string title;
  std::string separator = "/";
  if (view.view == CalendarView::kWeekly) {
    url =
        build_index_url(query) + calendar_view_parameter(view) + "&posted=" + url_query_value(year);
    title = escape_for(year, TextContext::kHtml);
    // Only a weekday number names a weekday: any other week= text stays out
    // of the page.
    const CalendarParams params = read_calendar_params(query);
    if (params.has_weekday()) title = "{'day" + params.week + "'|@translate} " + title;
  } else {
    url = build_calendar_url(query, view, "");
    if (month.empty()) {
      title = escape_for(year, TextContext::kHtml);
      if (year.empty()) separator.clear();
    } else {
      auto link = [](const std::string& href, const std::string& label) {
        std::string a = kTitleLink;
        fill_text(&a, "{$url}", href, TextContext::kAttribute);
        fill_markup(&a, "{$name}", label);
        return a;
      };
      const std::string month_label =
          "{'month" + escape_for(month, TextContext::kHtml) + "'|@translate}";
      title = link(build_calendar_url(query, view, year), escape_for(year, TextContext::kHtml));
      if (!day.empty()) {
        title += " / " + link(build_calendar_url(query, view, year + "-" + month), month_label) +
                 " / " + escape_for(day, TextContext::kHtml);
      } else {
        title += " / " + month_label;
      }
    }
  }
  fill_text(&heading, "{$url}", url, TextContext::kAttribute);
  // Filled as markup because the title already holds links and marks; its year, month and day were
  // escaped where they were put in.
  fill_markup(&heading, "{$title}", title);
  fill_markup(&heading, "{$spit}", separator);
  return heading;
}

namespace {

// The period posted= asks for: its number of parts and their values.
struct AskedPeriod {
  // Tells a missing piece from a zero one: "2024" and "2024-0" both read as month 0 but have one
  // and two parts.
  size_t parts = 0;
  int year = 0;
  int month = 0;
  int day = 0;
};

AskedPeriod read_asked_period(const std::string& posted) {
  std::vector<std::string> pieces;
  split_string("-", true, "", &pieces, posted);
  AskedPeriod asked;
  asked.parts = pieces.size();
  // The limits keep the numbers short and do not make them valid dates; a month of 13 passes.
  asked.year = asked.parts >= 1 ? read_piece(pieces[0], 9999) : 0;
  asked.month = asked.parts >= 2 ? read_piece(pieces[1], 99) : 0;
  asked.day = asked.parts >= 3 ? read_piece(pieces[2], 99) : 0;
  return asked;
}

// The years and (unless weekly) the months of the day counts, in order,
// with their images.
void sum_periods(const std::map<int64_t, int32_t>& day_counts, bool weekly,
                 std::vector<CalendarPeriod>* years, std::vector<CalendarPeriod>* months) {
  // The map runs in ascending day order, so comparing with the last entry is enough to find a new
  // year or month. Days in December 2023 with 4 images and in January 2024 with 2 and 3 give the
  // years 2023 (4) and 2024 (5), and the months 2023-12 (4) and 2024-1 (5). A day whose date
  // cannot be worked out is left out of both.
  for (const auto& [day, images] : day_counts) {
    int year = 0;
    int month = 0;
    if (!day_year_month(day, &year, &month)) continue;
    if (years->empty() || years->back().year != year) years->push_back({year, 0, 0});
    years->back().count += images;
    if (weekly) continue;
    if (months->empty() || months->back().year != year || months->back().month != month)
      months->push_back({year, month, 0});
    months->back().count += images;
  }
}

// The weekly view shows the asked year, else the last one; its count is
// the year's images (0 for a year without any).
void choose_shown_year(const std::vector<CalendarPeriod>& years, const AskedPeriod& asked,
                       CalendarNavigation* navigation, int* shown_year) {
  *shown_year = years.back().year;
  navigation->count = years.back().count;
  if (asked.parts >= 1) {
    *shown_year = asked.year;
    for (const CalendarPeriod& entry : years)
      if (entry.year == asked.year) navigation->count = entry.count;
  }
  // The date is the year alone, while the time needs a full date and takes 1 January.
  navigation->date = std::to_string(*shown_year);
  navigation->month_time = local_midnight(*shown_year, 1, 1);
}

// The other views show the asked month (or day), else the last month of
// the asked year, else the last month.
void choose_shown_month(const std::vector<CalendarPeriod>& months, const AskedPeriod& asked,
                        CalendarNavigation* navigation, int* shown_year, int* shown_month) {
  // The clock's month is the fallback for an asked year that has no images and came without a
  // month.
  std::tm now{};
  platform::local_time(static_cast<time_t>(platform::current_unix_time()), &now);
  *shown_month = now.tm_mon + 1;
  int shown_day = 1;
  *shown_year = months.back().year;
  if (asked.parts == 0) {
    *shown_month = months.back().month;
  } else {
    // Runs to the end without stopping, so the last match wins. With months 2023-3, 2023-11 and
    // 2024-2, asking for "2023" shows 2023-11.
    for (const CalendarPeriod& entry : months)
      if (entry.year == asked.year) *shown_month = entry.month;
  }
  // The asked pieces go over the defaults last, so a period without images is still shown when it
  // was asked for.
  if (asked.parts >= 1) *shown_year = asked.year;
  if (asked.parts >= 2) *shown_month = asked.month;
  if (asked.parts == 3) shown_day = asked.day;
  // Written without leading zeros: an asked "2024-05" comes out as "2024-5".
  navigation->date = std::to_string(*shown_year) + "-" + std::to_string(*shown_month);
  if (asked.parts == 3) navigation->date += "-" + std::to_string(shown_day);
  navigation->month_time = local_midnight(*shown_year, *shown_month, shown_day);
}

}  // namespace

// Makes the kept counts those of this query and tells whether there are any. An empty result is
// kept and stamped like a full one, so a listing without images does not cause a new read on each
// request.
bool CalendarDayCounts::refresh_day_counts(const IndexQuery& query,
                                           const SearchCriteria& criteria) {
  // The condition leaves the period out: moving between the years and
  // months of one listing keeps the counts.
  IndexQuery counted = query;
  counted.posted_start = "0";
  counted.posted_end = "0";
  ListingSql condition;
  image_db().build_calendar_query(counted, criteria, &condition);
  // Read again for another condition, and after any write of content.
  if (!(condition == condition_) || !counts_stamp_.fresh(image_db().handle())) {
    condition_ = condition;
    day_counts_.clear();
    // Taken before the counts are read, so that they are not stamped with a later generation than
    // the one they were read under. The same value goes to the read-ahead, to be matched with its
    // own.
    const uint64_t now = content_generation();
    counts_stamp_.mark_at(now);
    // Read ahead as the gallery opened (first_reads.h) when this is the
    // condition read, or read now.
    if (!first_day_counts().take(first_day_counts_key(shown_database_identity(), condition_), now,
                                 &day_counts_)) {
      // Starts the read from an empty map, whatever the failed take did to it.
      day_counts_.clear();
      image_db().get_image_cal(condition_, &day_counts_);
    }
  }
  return !day_counts_.empty();
}

std::string CalendarDayCounts::year_selector(const IndexQuery& query, const CalendarParams& view,
                                             const std::vector<CalendarPeriod>& years,
                                             int shown_year, std::string* year_link) const {
  std::string selector = "<select id=\"selyear\" aria-label=\"{'Year'|@translate}\">";
  int last_year = 0;
  for (const CalendarPeriod& entry : years) {
    const bool shown = entry.year == shown_year;
    // The link stays untouched when the shown year has no entry. It is the same address as the
    // option's value, before escaping.
    if (shown) *year_link = build_calendar_url(query, view, std::to_string(entry.year));
    selector += render_calendar_year_option(query, view, entry, &last_year,
                                            shown ? kYearSelected : kYearOther);
  }
  selector += "</select> &nbsp; ";
  return selector;
}

// Renders the shown year's months and finds the neighbours of the shown month among all months, so
// the links cross years and skip months without images. With 2023-12, 2024-1 and 2024-3, showing
// 2024-1 links back to 2023-12 and on to 2024-3, while the bar lists the two months of 2024.
MonthBar CalendarDayCounts::month_bar(const IndexQuery& query, const CalendarParams& view,
                                      const std::vector<CalendarPeriod>& months, int shown_year,
                                      int shown_month) const {
  MonthBar bar;
  bar.months = "<div id=\"Month12\" >";
  // Found in a pass of its own, as the previous month's link is made before the loop below reaches
  // the shown month. It stays -1 when the shown month has no images.
  int shown_index = -1;
  for (size_t i = 0; i < months.size(); ++i)
    if (months[i].year == shown_year && months[i].month == shown_month)
      shown_index = static_cast<int>(i);
  const std::string month_span = snippet("calCalHead_month_span");
  const std::string month_link_templ = snippet("calCalHead_month");
  for (size_t i = 0; i < months.size(); ++i) {
    const CalendarPeriod& entry = months[i];
    const int k = static_cast<int>(i);
    const std::string url = build_calendar_url(
        query, view, std::to_string(entry.year) + "-" + std::to_string(entry.month));
    if (shown_index >= 0 && k == shown_index - 1)
      bar.nav_items += month_link("calItem_pre", url, entry);
    // The check for -1 matters here: without it the first month, at index 0, would pass as the
    // next one.
    if (shown_index >= 0 && k == shown_index + 1)
      bar.nav_items += month_link("calItem_next", url, entry);
    if (entry.year == shown_year) {
      // Fresh for each item, so that after the call it holds this month's images alone.
      int c = 0;
      bar.months += render_calendar_month_item(query, view, entry, &c,
                                               k == shown_index ? month_span : month_link_templ);
      if (k == shown_index) bar.count = c;
    }
  }
  bar.months += "</div></div>";
  return bar;
}

// Order matters: the counts come first, then the sums, then the choice of period, as the selector
// and the bar need the chosen year and month. Both early returns come before `empty` is set to
// false, and the choosing functions rely on that, since they read the last entry of their list.
CalendarNavigation CalendarDayCounts::build_calendar_navigation(CalendarBar bar_layout,
                                                                IndexQuery query,
                                                                SearchCriteria criteria) {
  CalendarNavigation navigation;
  const CalendarParams view = read_calendar_params(query);
  const bool weekly = view.view == CalendarView::kWeekly;
  const AskedPeriod asked = read_asked_period(view.posted);

  if (!refresh_day_counts(query, criteria)) return navigation;
  std::vector<CalendarPeriod> years;
  std::vector<CalendarPeriod> months;
  sum_periods(day_counts_, weekly, &years, &months);
  // Day counts can exist and still give no year, when none of the days could be turned into a
  // date.
  if (years.empty()) return navigation;
  navigation.empty = false;

  int shown_year = 0;
  int shown_month = 0;
  if (weekly) {
    choose_shown_year(years, asked, &navigation, &shown_year);
  } else {
    choose_shown_month(months, asked, &navigation, &shown_year, &shown_month);
  }
  const std::string selector = year_selector(query, view, years, shown_year, &navigation.year_link);

  std::string nav_snippet = snippet("calendar_nav");
  std::string nav_items;
  if (weekly) {
    navigation.bar = kCalendarBarStart + selector + "</div>";
  } else {
    const MonthBar bar = month_bar(query, view, months, shown_year, shown_month);
    navigation.bar = bar_layout == CalendarBar::kMonthsOnly
                         ? bar.months
                         : kCalendarBarStart + selector + bar.months;
    // The bar's count replaces what was there, so when a single day is asked for the number is
    // that of its month.
    nav_items = bar.nav_items;
    navigation.count = bar.count;
  }
  if (!nav_snippet.empty()) {
    fill_markup(&nav_snippet, "{$calItem}", nav_items);
    navigation.nav = nav_snippet;
  }

  // A single day or a weekday shows no bar and no links. They are cleared at the end because the
  // date, count, time and year link worked out on the way are still returned.
  if (asked.parts == 3 || !view.week.empty()) {
    navigation.bar.clear();
    navigation.nav.clear();
  }
  return navigation;
}

}  // namespace gallery
