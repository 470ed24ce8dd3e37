#include "site/calendar/calendar_day_counts.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/string_util.h"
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
constexpr char kTitleLink[] = "<a href=\"{$url}\"><span class=\"show-for-print\">{$name}</span></a>";

std::string number(int64_t value) {
  std::string text;
  return int64_to_string(&text, value);
}

// A piece of posted=: its leading decimal digits (0 when there are none),
// held to [0, limit] so that a long run of digits stays a plain number.
int read_piece(const std::string& piece, long limit) {
  errno = 0;
  long value = std::strtol(piece.c_str(), nullptr, 10);
  if (errno == ERANGE || value > limit) value = limit;
  if (value < 0) value = 0;
  return static_cast<int>(value);
}

// 00:00 local time of the date. The zone decides whether daylight saving is
// in force that day, so the time is the real local midnight all year round.
int64_t local_midnight(int year, int month, int day) {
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
  if (!platform::utc_time(static_cast<time_t>(day), &fields)) return false;
  *year = fields.tm_year + 1900;
  *month = fields.tm_mon + 1;
  return true;
}

std::string month_mark(int month) { return "{'month" + number(month) + "'|@translate}"; }

// A link of the previous/next items: the snippet with its URL and label.
std::string month_link(const char* id, const std::string& url, const CalendarPeriod& entry) {
  std::string item = snippet(id);
  fill_text(&item, "{$url}", url, TextContext::kAttribute);
  fill_markup_all(&item, "{$year}", month_mark(entry.month) + " " + number(entry.year));
  return item;
}

}  // namespace

CalendarDayCounts& calendar_day_counts() {
  static CalendarDayCounts counts;
  return counts;
}

void CalendarDayCounts::clear_day_counts() {
  const std::string shown = shown_database_identity();
  // Counts of the database left are put aside when nothing was written
  // since it was shown; given back when nothing was written since then.
  if (!counts_database_.empty() && counts_database_ != shown && !day_counts_.empty() &&
      content_generation() == counts_generation_)
    shelf_[counts_database_] =
        ShelvedCounts{std::move(condition_), std::move(day_counts_), counts_generation_};
  condition_ = ListingSql();
  day_counts_.clear();
  const bool watched = watch_content_changes(image_db().handle());
  const auto found = shelf_.find(shown);
  if (found != shelf_.end()) {
    if (watched && counts_database_ != shown && found->second.generation == content_generation()) {
      condition_ = std::move(found->second.condition);
      day_counts_ = std::move(found->second.day_counts);
    }
    shelf_.erase(found);
  }
  counts_database_ = shown;
  counts_generation_ = content_generation();
}

std::string CalendarDayCounts::build_calendar_url(IndexQuery query, std::string view,
                                                  std::string date) const {
  std::string url = build_index_url(query);
  if (!view.empty()) url += "&cal=" + url_query_value(view);
  if (!date.empty()) url += "&posted=" + url_query_value(date);
  return url;
}

std::string CalendarDayCounts::render_calendar_year_option(IndexQuery query, std::string view,
                                                           CalendarPeriod entry,
                                                           int* last_year,
                                                           std::string templ) const {
  if (entry.year == *last_year) return std::string();
  *last_year = entry.year;
  fill_text(&templ, "{$url}", build_calendar_url(query, view, number(entry.year)),
            TextContext::kAttribute);
  fill_markup(&templ, "{$ID}", number(entry.year));
  fill_markup(&templ, "{$nb}", number(entry.count));
  return templ;
}

std::string CalendarDayCounts::render_calendar_month_item(IndexQuery query, std::string view,
                                                          CalendarPeriod entry, int* count,
                                                          std::string templ) const {
  *count += entry.count;
  fill_text(&templ, "{$url}",
            build_calendar_url(query, view, number(entry.year) + "-" + number(entry.month)),
            TextContext::kAttribute);
  fill_markup(&templ, "{$ID}", number(entry.month));
  fill_markup(&templ, "{$nb}", number(entry.count));
  return templ;
}

std::string CalendarDayCounts::render_calendar_view_switch(IndexQuery query, std::string view,
                                                           std::string date) const {
  std::string box = snippet("calendarViews");
  fill_text_all(&box, "{$url}", build_calendar_url(query, "", date), TextContext::kAttribute);
  constexpr char kHidden[] = "style=\"visibility:hidden\"";
  const bool calendar = view == "calendar";
  const bool weekly = view == "weekly";
  const bool list = !calendar && !weekly;
  fill_markup(&box, "g='list'", list ? "" : kHidden);
  fill_markup(&box, "g='calendar'", calendar ? "" : kHidden);
  fill_markup(&box, "g='weekly'", weekly ? "" : kHidden);
  fill_markup(&box, "{$title}",
              calendar  ? "{'chronology_monthly_calendar'|@translate}"
              : weekly ? "{'chronology_weekly_list'|@translate}"
                       : "{'chronology_monthly_list'|@translate}");
  return box;
}

std::string CalendarDayCounts::render_calendar_title(IndexQuery query, std::string /*mode*/,
                                                     std::string view, std::string year,
                                                     std::string month, std::string day) const {
  std::string heading =
      snippet(query.posted_list.empty() ? "calendarTitleCreation" : "calendarTitlePosted");
  std::string url;
  std::string title;
  std::string separator = "/";
  if (view == "weekly") {
    url = build_index_url(query) + "&cal=weekly&posted=" + url_query_value(year);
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
      const std::string month_label = "{'month" + escape_for(month, TextContext::kHtml) +
                                      "'|@translate}";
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
  fill_markup(&heading, "{$title}", title);
  fill_markup(&heading, "{$spit}", separator);
  return heading;
}

int CalendarDayCounts::build_calendar_navigation(int months_only, IndexQuery query,
                                                 SearchCriteria criteria, int* count,
                                                 std::string* date, int64_t* month_time,
                                                 std::string* bar, std::string* nav,
                                                 std::string* year_link) {
  *count = 0;
  const auto [view, week, posted] = read_calendar_params(query);
  const bool weekly = view == "weekly";

  std::vector<std::string> pieces;
  split_string("-", true, "", &pieces, posted);
  const size_t n = pieces.size();
  const int asked_year = n >= 1 ? read_piece(pieces[0], 9999) : 0;
  const int asked_month = n >= 2 ? read_piece(pieces[1], 99) : 0;
  const int asked_day = n >= 3 ? read_piece(pieces[2], 99) : 0;

  // The condition leaves the period out: moving between the years and
  // months of one listing keeps the counts.
  IndexQuery counted = query;
  counted.posted_start = "0";
  counted.posted_end = "0";
  ListingSql condition;
  image_db().build_calendar_query(counted, criteria, &condition);
  if (!(condition == condition_)) {
    condition_ = condition;
    day_counts_.clear();
    image_db().get_image_cal(condition_, &day_counts_);
  }
  if (day_counts_.empty()) return 1;

  std::vector<CalendarPeriod> years;
  std::vector<CalendarPeriod> months;
  for (const auto& [day, images] : day_counts_) {
    int year = 0;
    int month = 0;
    if (!day_year_month(day, &year, &month)) continue;
    if (years.empty() || years.back().year != year) years.push_back({year, 0, 0});
    years.back().count += images;
    if (weekly) continue;
    if (months.empty() || months.back().year != year || months.back().month != month)
      months.push_back({year, month, 0});
    months.back().count += images;
  }
  if (years.empty()) return 1;

  std::tm now{};
  platform::local_time(static_cast<time_t>(platform::current_unix_time()), &now);
  int shown_year = now.tm_year + 1900;
  int shown_month = now.tm_mon + 1;
  int shown_day = 1;

  if (weekly) {
    shown_year = years.back().year;
    *count = years.back().count;
    if (n >= 1) {
      shown_year = asked_year;
      for (const CalendarPeriod& entry : years)
        if (entry.year == asked_year) *count = entry.count;
    }
    *date = number(shown_year);
    *month_time = local_midnight(shown_year, 1, 1);
  } else {
    shown_year = months.back().year;
    if (n == 0) {
      shown_month = months.back().month;
    } else {
      for (const CalendarPeriod& entry : months)
        if (entry.year == asked_year) shown_month = entry.month;
    }
    if (n >= 1) shown_year = asked_year;
    if (n >= 2) shown_month = asked_month;
    if (n == 3) shown_day = asked_day;
    *date = number(shown_year) + "-" + number(shown_month);
    if (n == 3) *date += "-" + number(shown_day);
    *month_time = local_midnight(shown_year, shown_month, shown_day);
  }

  std::string selector = "<select id=\"selyear\" aria-label=\"{'Year'|@translate}\">";
  int last_year = 0;
  for (const CalendarPeriod& entry : years) {
    const bool shown = entry.year == shown_year;
    if (shown) *year_link = build_calendar_url(query, view, number(entry.year));
    selector += render_calendar_year_option(query, view, entry, &last_year,
                                            shown ? kYearSelected : kYearOther);
  }
  selector += "</select> &nbsp; ";

  std::string nav_snippet = snippet("calendar_nav");
  if (weekly) {
    *bar = kCalendarBarStart + selector + "</div>";
    if (!nav_snippet.empty()) {
      fill_markup(&nav_snippet, "{$calItem}", "");
      *nav = nav_snippet;
    }
  } else {
    std::string months_bar = months_only ? "" : kCalendarBarStart + selector;
    months_bar += "<div id=\"Month12\" >";
    int shown_index = -1;
    for (size_t i = 0; i < months.size(); ++i)
      if (months[i].year == shown_year && months[i].month == shown_month)
        shown_index = static_cast<int>(i);
    const std::string month_span = snippet("calCalHead_month_span");
    const std::string month_link_templ = snippet("calCalHead_month");
    std::string items;
    for (size_t i = 0; i < months.size(); ++i) {
      const CalendarPeriod& entry = months[i];
      const int k = static_cast<int>(i);
      const std::string url =
          build_calendar_url(query, view, number(entry.year) + "-" + number(entry.month));
      if (shown_index >= 0 && k == shown_index - 1) items += month_link("calItem_pre", url, entry);
      if (shown_index >= 0 && k == shown_index + 1) items += month_link("calItem_next", url, entry);
      if (entry.year == shown_year) {
        int c = 0;
        months_bar += render_calendar_month_item(query, view, entry, &c,
                                                 k == shown_index ? month_span : month_link_templ);
        if (k == shown_index) *count = c;
      }
    }
    months_bar += "</div></div>";
    *bar = months_bar;
    if (!nav_snippet.empty()) {
      fill_markup(&nav_snippet, "{$calItem}", items);
      *nav = nav_snippet;
    }
  }

  if (n == 3 || !week.empty()) {
    bar->clear();
    nav->clear();
  }
  return 0;
}

}  // namespace gallery
