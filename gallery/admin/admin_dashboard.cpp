// The administration home page: the gallery's counts, and the age of its
// first photo (AdminPageParts::render_dashboard, format_age).
#include <ctime>
#include <string>

#include "admin/admin_page_parts.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "platform/clock.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

// 00:00:00 UTC of the current UTC day.
int64_t start_of_utc_day(int64_t now) {
  // Both gmtime_r and timegm work in UTC, so the host's time zone has no effect on the result.
  const time_t t = static_cast<time_t>(now);
  std::tm utc{};
  gmtime_r(&t, &utc);
  utc.tm_hour = 0;
  utc.tm_min = 0;
  utc.tm_sec = 0;
  return static_cast<int64_t>(timegm(&utc));
}

}  // namespace

// The instance is a function-local static: it is built once, on the first call, and stays owned
// here, so callers must not delete the pointer.
AdminPageParts* admin_page_parts() {
  static AdminPageParts parts;
  return &parts;
}

// Whole elapsed days choose the largest unit that fits, and the count is the quotient rounded
// down: 45 days match the 30-day rule and give 45 / 30 = 1, 800 days match 730 and give 800 / 365
// = 2.
std::string AdminPageParts::format_age(int64_t t) {
  const int64_t now = platform::current_unix_time();
  int days = static_cast<int>((now - t) / 86400);
  struct Rule {
    int days;
    const char* snippet;
    int divisor;
  };
  // Thresholds must stay in descending order, because the first match wins. The upper row of each
  // unit starts at two units: 60 days use "month99", while 59 still use "month0" with a count of
  // 1.
  static constexpr Rule kRules[] = {
      {730, "year99", 365}, {365, "year0", 365}, {60, "month99", 30}, {30, "month0", 30},
      {14, "week99", 7},    {7, "week0", 7},     {2, "day99", 1},     {1, "day0", 1},
  };
  std::string text;
  int divisor = 1;
  for (const Rule& rule : kRules) {
    if (days >= rule.days) {
      text = snippet(rule.snippet);
      divisor = rule.divisor;
      break;
    }
  }
  // Less than 24 hours can still span midnight UTC: at 01:00, a photo from 23:00 the evening
  // before has days == 0 but counts as one day, not as today.
  if (days < 1) {
    if (t >= start_of_utc_day(now)) {
      text = "{'today'|@translate}";
    } else {
      text = snippet("day0");
      days = 1;
    }
  }
  translate_marks(&text, std::to_string(days / divisor));
  return text;
}

int AdminPageParts::render_dashboard(PageRequest, std::string, std::string* page) {
  GalleryState& state = gallery_state();
  page->clear();
  load_template(kAdminTemplate, page);
  fill_text(page, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(page, "{yearmonth}", current_year_query());

  DashboardCounts counts = DashboardCounts_init();
  gallery_db().get_dashboard(&counts);
  fill_markup(page, "{$NB_PHOTOS}", std::to_string(counts.nb_images));
  fill_markup(page, "{$NB_ALBUMS}", std::to_string(counts.nb_albums));
  fill_markup(page, "{$NB_TAGS}", std::to_string(counts.nb_tags));

  std::string associations = snippet("tag_associations");
  translate_marks(&associations, std::to_string(counts.nb_tag_links));
  fill_markup(page, "{$tag_associations}", associations);
  fill_markup(page, "{$NB_VIEWS}", std::to_string(counts.nb_history));

  std::string first_added;
  // A zero date leaves the text empty; the fill after this block still runs, so the placeholder
  // disappears from the page.
  if (counts.date_available != 0) {
    first_added = snippet("first_added_age");
    fill_markup(&first_added, "{$added_age}", format_age(counts.date_available));
    // Translation comes before the date is filled in, so "%s" is searched for in the translated
    // wording.
    translate_marks(&first_added);
    fill_markup(&first_added, "%s", format_display_date(counts.date_available, "0"));
  }
  fill_markup(page, "{$first_added_age}", first_added);
  return 0;
}

}  // namespace gallery
