/*
 * Shows the page views of a period as a table of bars, one level finer than the period: years,
 * months, days or hours. render_stats_page has read_stats_period reduce the query to a valid
 * period, fetches its summary lines, and scales the bars to the largest count. The labels and the
 * breadcrumb carry {'...'|@translate} marks instead of words, so translate_marks has to run after
 * the last fill.
 */
#include "admin/stats_page.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "base/civil_date.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/listing_query.h"

namespace gallery {
namespace {

constexpr char kRowLink[] = "<a href=\"admin.html?page=stats&{$args}\">{$date}</a>";

int as_int(const std::string& text) { return static_cast<int>(leading_int64(text)); }

// The count of the first summary line whose field for the level equals
// `number`, 0 when none does.
template <typename Field>
int count_of(const std::vector<SummaryRecord>& lines, int number, Field field) {
  // The fields are text and are compared as numbers; one that parse_decimal refuses is passed
  // over. The bound 9999 is wide enough for hours, days and months alike.
  for (const SummaryRecord& line : lines) {
    int64_t value = 0;
    if (parse_decimal(field(line), 9999, &value) && value == number) return line.nb_pages;
  }
  return 0;
}

// One row: counts first, then the label, so that nothing the label holds
// can be taken for a placeholder of the row.
std::string stats_row(const std::string& snippet, const std::string& label, int count, int max) {
  std::string row = snippet;
  // A count of 0 leaves the number blank, while the bar still gets a width, "0.0".
  fill_markup(&row, "{$number}", count == 0 ? std::string() : std::to_string(count));
  fill_markup(&row, "{$width}", stats_bar_width(count, max));
  fill_markup(&row, "{$a}", label);
  return row;
}

// The label goes in last, so its text is not searched for {$args}. Callers build args from
// normalized digits or URL-escaped text.
std::string row_link(const std::string& args, const std::string& date) {
  std::string link = kRowLink;
  fill_markup(&link, "{$args}", args);
  fill_markup(&link, "{$date}", date);
  return link;
}

}  // namespace

StatsPeriod read_stats_period(const std::string& year, const std::string& month,
                              const std::string& day) {
  StatsPeriod period;
  int64_t y = 0, m = 0, d = 0;
  // Each early return leaves the finer fields empty, so a set day implies a month and a set month
  // implies a year; the page relies on this when it tests the day first. The numbers are written
  // back as plain decimals, so links and translation keys have one form. For 2023, 2 and 30 the
  // day is dropped, as that February has 28 days, and the period is 2023 and 2.
  if (!parse_decimal(year, 9999, &y) || y < 1) return period;
  period.year = std::to_string(y);
  if (!parse_decimal(month, 12, &m) || m < 1) return period;
  period.month = std::to_string(m);
  if (!parse_decimal(day, 31, &d) || d < 1 ||
      d > days_in_month(static_cast<int>(y), static_cast<int>(m)))
    return period;
  period.day = std::to_string(d);
  return period;
}

// The last level given is plain text and the levels above it are links: 2023 and 5 without a day
// end in a linked 2023 and the bare month name. The texts are inserted as they come, so they
// should be the normalized ones of read_stats_period.
int build_stats_breadcrumb(std::string year, std::string month, std::string day, std::string* out) {
  *out = "<a href=\"./admin.html?page=stats\">{'Overall'|@translate}</a>";
  if (year.empty()) return 0;
  if (month.empty()) {
    *out += " / " + year;
    return 0;
  }
  *out += " / <a href=\"./admin.html?page=stats&year=" + year + "\">" + year + "</a>";
  // The key has no leading zero, "month5" for May, the same form stats_month_label makes.
  const std::string month_name = "{'month" + month + "'|@translate}";
  if (day.empty()) {
    *out += " / " + month_name;
    return 0;
  }
  *out += " / <a href=\"./admin.html?page=stats&year=" + year + "&month=" + month + "\">" +
          month_name + "</a>";
  const int weekday = civil_weekday(as_int(year), as_int(month), as_int(day));
  *out += " / " + day + " ({'day" + std::to_string(weekday) + "'|@translate})";
  return 0;
}

std::string stats_day_label(int day, int weekday) {
  return std::to_string(day) + "({'day" + std::to_string(weekday) + "'|@translate})";
}

std::string stats_month_label(int month) {
  return "{'month" + std::to_string(month) + "'|@translate}";
}

std::string stats_bar_width(int count, int max) {
  if (max <= 0) return "0.0";
  // For a count of 1 against 3 the ratio is 0.333, the width 133.33 and the text "133.3"; a count
  // equal to the largest gives "400.0".
  const float ratio = static_cast<float>(count) / static_cast<float>(max);
  const float width = static_cast<float>(static_cast<double>(ratio) * 400.0);
  char text[32];
  snprintf(text, sizeof text, "%.1f", static_cast<double>(width));
  return text;
}

int AdminPageParts::render_stats_page(PageRequest request, std::string, std::string* page) {
  std::string year, month, day;
  get_query_param("year=", &year, request.query, 0);
  get_query_param("month=", &month, request.query, 0);
  get_query_param("day=", &day, request.query, 0);
  const StatsPeriod period = read_stats_period(year, month, day);

  std::vector<SummaryRecord> lines;
  gallery_db().get_summary(period.year, period.month, period.day, &lines);
  int max = 0;
  for (const SummaryRecord& line : lines) max = std::max(max, line.nb_pages);

  page->clear();
  load_template(kAdminStatsTemplate, page);
  std::string breadcrumb;
  build_stats_breadcrumb(period.year, period.month, period.day, &breadcrumb);
  fill_markup(page, "{$title}", breadcrumb);
  // Tested from the finest level up, since a period with a day also has its month and year.
  const char* head = !period.day.empty()     ? "{'Hour'|@translate}"
                     : !period.month.empty() ? "{'Day'|@translate}"
                     : !period.year.empty()  ? "{'Month'|@translate}"
                                             : "{'Year'|@translate}";
  fill_markup(page, "{$head0}", head);

  std::string rows;
  std::string snippet;
  language_store().get_snippet("tr_stats", &snippet);
  if (!lines.empty() && !snippet.empty()) {
    if (!period.day.empty()) {
      // Hours without views get a row too, so the table always runs from "00" to "23". Hours are
      // the finest level and carry no links.
      for (int h = 0; h < 24; ++h) {
        char label[16];
        snprintf(label, sizeof label, "%02d", h);
        const int count = count_of(lines, h, [](const SummaryRecord& l) { return l.hour; });
        rows += stats_row(snippet, label, count, max);
      }
    } else if (!period.month.empty()) {
      const int y = as_int(period.year);
      const int m = as_int(period.month);
      // Computed once for the first of the month and then stepped with the days, wrapping from 6
      // (Saturday) to 0 (Sunday).
      int weekday = civil_weekday(y, m, 1);
      for (int d = 1, last = days_in_month(y, m); d <= last; ++d) {
        const int count = count_of(lines, d, [](const SummaryRecord& l) { return l.day; });
        const std::string label = stats_day_label(d, weekday);
        // A day without views keeps its plain label, as its page would have nothing to show.
        rows += stats_row(snippet,
                          count == 0 ? label
                                     : row_link("year=" + period.year + "&month=" + period.month +
                                                    "&day=" + std::to_string(d),
                                                label),
                          count, max);
        weekday = (weekday + 1) % 7;
      }
    } else if (!period.year.empty()) {
      for (int m = 1; m <= 12; ++m) {
        const int count = count_of(lines, m, [](const SummaryRecord& l) { return l.month; });
        const std::string label = stats_month_label(m);
        rows += stats_row(
            snippet,
            count == 0 ? label
                       : row_link("year=" + period.year + "&month=" + std::to_string(m), label),
            count, max);
      }
    } else {
      // Only years that have a summary line appear, in the order the database gave them.
      for (const SummaryRecord& line : lines) {
        // Years come from the history's own dates: digits, shown as text.
        const std::string shown = escape_for(line.year, TextContext::kHtml);
        // The year is escaped twice for two places: as a URL component in the link's address and
        // as HTML in its text.
        rows += stats_row(
            snippet, row_link("year=" + escape_for(line.year, TextContext::kUrlComponent), shown),
            line.nb_pages, max);
      }
    }
  }
  // Reached without summary lines, and also when the row snippet is missing.
  if (rows.empty()) language_store().get_snippet("stats_empty", &rows);
  fill_markup(page, "{$tr_stats}", rows);
  translate_marks(page);
  return 0;
}

}  // namespace gallery
