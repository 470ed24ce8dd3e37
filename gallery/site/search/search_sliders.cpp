/*
 * Builds the JSON reply that gives the search page its two date sliders. search_sliders_json loads
 * the day lists into the gallery state's cache under its lock, then works on a copy and settles a
 * range for each date kind: the search criterion where there is one, else the first or last day.
 * From the same range slider_dates_json writes the data and slider_block the HTML. slider_day_text
 * makes the text of both the listed days and the default bounds.
 */
#include "site/search/search_sliders.h"

#include <ctime>
#include <vector>

#include "base/json_reply.h"
#include "base/thread_annotations.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kLabel[] = "%s - %s";

// The slider block of one date kind, its placeholders filled and its label
// showing the chosen range.
std::string slider_block(const char* snippet_id, const std::string& prefix,
                         const std::string& first, const std::string& last, const std::string& from,
                         const std::string& to) {
  std::string block;
  language_store().get_snippet(snippet_id, &block);
  const auto fill = [&block](const std::string& placeholder, const std::string& value) {
    fill_text_all(&block, placeholder, value, TextContext::kAttribute);
  };
  // Posted bounds are the visitor's own text: escaped like any other.
  fill("{$" + prefix + "_min_o}", first);
  fill("{$" + prefix + "_min0}", first);
  fill("{$" + prefix + "_max_o}", last);
  fill("{$" + prefix + "_max0}", last);
  fill("{$" + prefix + "_min}", from);
  fill("{$" + prefix + "_max}", to);
  // Translated before the label's bounds go in, so that the text put into the label is not itself
  // searched for marks.
  translate_marks(&block);
  // Escaped here because the plain replace below, unlike the fills above, escapes nothing.
  const std::string bounds[] = {escape_for(from, TextContext::kHtml),
                                escape_for(to, TextContext::kHtml)};
  size_t at = 0;
  for (const std::string& bound : bounds) {
    at = block.find("%s", at);
    if (at == std::string::npos) break;
    block.replace(at, 2, bound);
    // Steps past the inserted bound, so that a "%s" inside the first bound is not taken for the
    // slot of the second.
    at += bound.size();
  }
  return block;
}

}  // namespace

std::string slider_day_text(int64_t day) {
  // The stamp counts seconds, not days: 86400 gives "1970-01-02" and -86400 gives "1969-12-31".
  const time_t seconds = static_cast<time_t>(day);
  struct tm utc;
  // gmtime_r returns null when the year does not fit into the tm structure; such a stamp gets an
  // empty text.
  if (gmtime_r(&seconds, &utc) == nullptr) return "";
  char buffer[32];
  const int n = snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday);
  return n > 0 && static_cast<size_t>(n) < sizeof buffer
             ? std::string(buffer, static_cast<size_t>(n))
             : "";
}

void slider_dates_json(SliderValues values, JsonWriter* writer, const std::string& list_name,
                       const std::string& from, const std::string& to, const std::string& label) {
  // Points into `values`, this function's own copy, so it stays valid until the return.
  const std::vector<int64_t>* days = nullptr;
  if (list_name == "createdates") days = &values.creation_days;
  if (list_name == "postdates") days = &values.post_days;
  writer->start_object();
  writer->key("values");
  writer->start_array();
  if (days != nullptr)
    for (int64_t day : *days) writer->string(slider_day_text(day));
  writer->end_array();
  writer->key("selected");
  writer->start_object();
  writer->member("min", from);
  writer->member("max", to);
  writer->end_object();
  writer->member("text", label);
  writer->end_object();
}

int search_sliders_json(std::string* out) {
  GalleryState& state = gallery_state();
  const SearchCriteria criteria = state.criteria;
  SliderValues values;
  state.drop_stale_caches();
  {
    // Checked, loaded and copied in one section, so that a reset by another
    // request between the steps cannot hand out half-cleared lists.
    MutexLock guard(state.lock);
    SliderValues& cached = state.search_sliders;
    // creation_days alone tells whether the lists are loaded, so a gallery without images is read
    // again on each call. The posting days are emptied too, so that a load starts from two empty
    // lists.
    if (cached.creation_days.empty()) {
      cached.post_days.clear();
      image_db().get_images_date_values(&cached);
    }
    // The copy lets the formatting below run without holding the lock.
    values = cached;
  }
  if (values.creation_days.empty()) {
    *out = json_stat_reply("fail");
    return 0;
  }

  // The ends of the list serve as the ends of the range, which relies on the days being in
  // ascending order. The return above keeps front() and back() off an empty list.
  const std::string create_first = slider_day_text(values.creation_days.front());
  const std::string create_last = slider_day_text(values.creation_days.back());
  // Each bound falls back on its own: a minimum of "2020-01-01" without a maximum selects from
  // that day to the last one.
  const std::string create_from =
      criteria.createdate_min.empty() ? create_first : criteria.createdate_min;
  const std::string create_to =
      criteria.createdate_max.empty() ? create_last : criteria.createdate_max;

  std::string post_first;
  std::string post_last;
  // Posting days can be missing even when creation days exist, and front() of an empty vector is
  // undefined. The full range then keeps empty texts.
  if (!values.post_days.empty()) {
    post_first = slider_day_text(values.post_days.front());
    post_last = slider_day_text(values.post_days.back());
  }
  const std::string post_from = criteria.postdate_min.empty() ? post_first : criteria.postdate_min;
  const std::string post_to = criteria.postdate_max.empty() ? post_last : criteria.postdate_max;

  const std::string create_block = slider_block("search_slider_createdate", "createdate",
                                                create_first, create_last, create_from, create_to);
  const std::string post_block =
      slider_block("search_slider_postdate", "postdate", post_first, post_last, post_from, post_to);

  *out = json_ok_reply([&](JsonWriter* writer) {
    writer->start_object();
    writer->key("slider_josn");
    writer->start_object();
    writer->key("createdates");
    // The label goes out with its "%s" slots open, the bounds standing beside it under "selected";
    // only the HTML block has them filled in.
    slider_dates_json(values, writer, "createdates", create_from, create_to, kLabel);
    writer->key("postdates");
    slider_dates_json(values, writer, "postdates", post_from, post_to, kLabel);
    writer->end_object();
    writer->member("slider_postdate", post_block);
    writer->member("slider_createdate", create_block);
    writer->end_object();
  });
  return 0;
}

}  // namespace gallery
