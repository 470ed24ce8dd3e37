/*
 * Answers with the stop values of the range sliders and the HTML blocks that show them. The value
 * lists are copied out of the gallery's shared cache under its lock, and all later work uses that
 * copy. The ends of each list become the full range as text, and the current range is either that
 * or the one held by the filter. The same current range then goes into both the HTML blocks and
 * the JSON objects, so the two agree. The filter must have been filled from the stored form before
 * this runs, as it is only read here.
 */
#include "admin/batch/batch_slider_reply.h"

#include <cmath>
#include <cstdio>

#include "base/json_reply.h"
#include "base/string_util.h"
#include "base/thread_annotations.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// Both ends are finished text, not numbers, so that posted values can stand beside formatted ones.
// Both are empty when there are no values.
struct Range {
  std::string min;
  std::string max;
};

// The value is narrowed to float before formatting; ratios go through ratio_text instead to keep
// double precision.
std::string number_text(const char* format, double value) {
  std::string text;
  format_number(&text, format, static_cast<float>(value));
  return text;
}

// "%.2f" of a ratio at double precision (the library never sets a locale,
// so the decimal point is ".").
std::string ratio_text(double value) {
  char buffer[64];
  // snprintf returns the length it needed, so a result of 64 or more means the text was cut. That
  // case and an error give "" rather than a wrong number.
  const int n = snprintf(buffer, sizeof(buffer), "%.2f", value);
  return n > 0 && static_cast<size_t>(n) < sizeof(buffer)
             ? std::string(buffer, static_cast<size_t>(n))
             : "";
}

std::string day_text(int64_t day) {
  std::string text;
  format_ymd(day, &text);
  return text;
}

// The ends are taken without a search, so the list must be in ascending order: widths 640, 800,
// 1920 give "640" and "1920".
template <typename T, typename F>
Range full_range(const std::vector<T>& list, F text_of) {
  if (list.empty()) return Range();
  return Range{text_of(list.front()), text_of(list.back())};
}

// Replaces the first two format marks `mark` of *text by min and max.
void fill_format_marks(std::string* text, const char* mark, const std::string& min,
                       const std::string& max) {
  const std::string m = mark;
  size_t at = text->find(m);
  if (at == std::string::npos) return;
  // The current range can be text posted by a form, so it is escaped before it enters the HTML.
  const std::string first = escape_for(min, TextContext::kHtml);
  text->replace(at, m.size(), first);
  // The search resumes behind the inserted min, so a mark inside that value is not taken for the
  // second one. In "between %d and %d pixels" with 640 and 1920, min goes in at 8 and the search
  // goes on from 11.
  at = text->find(m, at + first.size());
  if (at == std::string::npos) return;
  text->replace(at, m.size(), escape_for(max, TextContext::kHtml));
}

// One slider block: the full range at its every *_o placeholder, the current
// range at its first plain one, then its label's marks and format marks.
std::string slider_block(const char* id, const char* name, const Range& full, const Range& current,
                         const char* format_mark) {
  std::string block = snippet(id);
  // The closing brace is part of each placeholder, which keeps "{$width_min}" from matching inside
  // "{$width_min_o}".
  const std::string p = std::string("{$") + name;
  fill_text_all(&block, p + "_min_o}", full.min, TextContext::kAttribute);
  fill_text_all(&block, p + "_max_o}", full.max, TextContext::kAttribute);
  fill_text(&block, p + "_min}", current.min, TextContext::kAttribute);
  fill_text(&block, p + "_max}", current.max, TextContext::kAttribute);
  translate_marks(&block);
  // This has to follow the translation: a translation key can itself contain the format marks, and
  // filling them first would change the key.
  fill_format_marks(&block, format_mark, current.min, current.max);
  return block;
}

}  // namespace

void write_slider_json(const SliderValues& values, JsonWriter* writer, const std::string& name,
                       const std::string& min, const std::string& max, const std::string& text) {
  writer->key(name);
  writer->start_object();
  writer->key("values");
  writer->start_array();
  // A name outside these six writes an empty "values" array, and the object stays complete.
  if (name == "widths") {
    for (int v : values.widths) writer->integer(v);
  } else if (name == "heights") {
    for (int v : values.heights) writer->integer(v);
  } else if (name == "ratios") {
    for (double v : values.ratios)
      if (std::isfinite(v)) writer->number(v);  // JSON has no NaN or infinity
  } else if (name == "filesizes") {
    // Uses the same format as the full range in render_batch_slider_json, so the ends of that
    // range match entries of this list character for character.
    for (float v : values.file_sizes) writer->string(number_text("%.1f", v));
  } else if (name == "createdates") {
    for (int64_t v : values.creation_days) writer->string(day_text(v));
  } else if (name == "postdates") {
    for (int64_t v : values.post_days) writer->string(day_text(v));
  }
  writer->end_array();
  writer->key("selected");
  writer->start_object();
  writer->member("min", min);
  writer->member("max", max);
  writer->end_object();
  writer->member("text", text);
  writer->end_object();
}

int render_batch_slider_json(const BatchManagerState& state, std::string* out) {
  GalleryState& gallery = gallery_state();
  SliderValues values;
  // Done before the cached lists are looked at, so that lists emptied here are read again within
  // this request.
  gallery.drop_stale_caches();
  {
    MutexLock guard(gallery.lock);
    SliderValues& cached = gallery.batch_sliders;
    // This one list stands for the whole cache: while it is empty, all lists are read again, even
    // if the last read found nothing. Assigning a new SliderValues first keeps leftovers of the
    // other lists out of the result.
    if (cached.creation_days.empty()) {
      cached = SliderValues();
      image_db().get_images_slider_values(&cached);
    }
    // Copied while the lock is held, so the formatting below needs no lock.
    values = cached;
  }

  auto int_text = [](int v) { return std::to_string(v); };
  const Range widths = full_range(values.widths, int_text);
  const Range heights = full_range(values.heights, int_text);
  const Range sizes = full_range(values.file_sizes, [](float v) { return number_text("%.1f", v); });
  const Range created = full_range(values.creation_days, day_text);
  const Range posted = full_range(values.post_days, day_text);
  // Values that are not finite are dropped before the ends are taken, since one at either end
  // would become the range text. write_slider_json skips the same values, so both ends are among
  // the stops it sends.
  std::vector<double> ratios;
  for (double r : values.ratios)
    if (std::isfinite(r)) ratios.push_back(r);
  const Range ratio_range = full_range(ratios, ratio_text);
  std::string portrait_end, landscape_start;
  // Relies on ascending order: portrait_end is overwritten up to the last ratio below 1, while
  // landscape_start keeps the first one above 1. Ratios 0.67, 0.75, 1, 1.33, 1.78 give "0.75" and
  // "1.33". A square counts for neither, and a side without images stays "".
  for (double r : ratios) {
    if (r < 1.0) portrait_end = ratio_text(r);
    if (r > 1.0 && landscape_start.empty()) landscape_start = ratio_text(r);
  }

  // The ranges the filter holds once a form was posted, else the full ones.
  const BatchFilter& f = state.filter;
  const bool posted_form = !state.posted_form.empty();
  // A posted form decides for all sliders at once: a field it left empty is shown empty and does
  // not fall back to the full range.
  auto current = [&](const Range& full, const std::string& min, const std::string& max) {
    return posted_form ? Range{min, max} : full;
  };
  const Range cur_widths =
      current(widths, f.filter_dimension_min_width, f.filter_dimension_max_width);
  const Range cur_heights =
      current(heights, f.filter_dimension_min_height, f.filter_dimension_max_height);
  const Range cur_ratios =
      current(ratio_range, f.filter_dimension_min_ratio, f.filter_dimension_max_ratio);
  const Range cur_sizes = current(sizes, f.filter_filesize_min, f.filter_filesize_max);
  const Range cur_created = current(created, f.filter_createdate_min, f.filter_createdate_max);
  const Range cur_posted = current(posted, f.filter_postdate_min, f.filter_postdate_max);

  // Follows the steps of slider_block by hand, because this block has two more placeholders, for
  // the portrait and landscape limits.
  std::string ratio_block = snippet("slider_ratios");
  fill_text(&ratio_block, "{$ratio_min1}", portrait_end, TextContext::kAttribute);
  fill_text(&ratio_block, "{$ratio_max0}", landscape_start, TextContext::kAttribute);
  {
    const std::string p = "{$ratio";
    fill_text_all(&ratio_block, p + "_min_o}", ratio_range.min, TextContext::kAttribute);
    fill_text_all(&ratio_block, p + "_max_o}", ratio_range.max, TextContext::kAttribute);
    fill_text(&ratio_block, p + "_min}", cur_ratios.min, TextContext::kAttribute);
    fill_text(&ratio_block, p + "_max}", cur_ratios.max, TextContext::kAttribute);
    translate_marks(&ratio_block);
    fill_format_marks(&ratio_block, "%.2f", cur_ratios.min, cur_ratios.max);
  }
  // Width, height and ratio travel as one block, while file size and the two dates each get their
  // own.
  std::string dimension = slider_block("slider_widths", "width", widths, cur_widths, "%d") +
                          slider_block("slider_heights", "height", heights, cur_heights, "%d") +
                          ratio_block;
  translate_marks(&dimension);
  const std::string filesize_block =
      slider_block("slider_filesize", "filesize", sizes, cur_sizes, "%s");
  const std::string createdate_block =
      slider_block("slider_createdate", "createdate", created, cur_created, "%s");
  const std::string postdate_block =
      slider_block("slider_postdate", "postdate", posted, cur_posted, "%s");

  // Shared by widths and heights. The JSON labels go out with their format marks unfilled, unlike
  // those in the HTML blocks, and the range is sent beside them as "selected".
  const std::string pixels = translated("{'between %d and %d pixels'|@translate}");
  *out = json_ok_reply([&](JsonWriter* w) {
    w->start_object();
    w->key("slider_josn");
    w->start_object();
    write_slider_json(values, w, "widths", cur_widths.min, cur_widths.max, pixels);
    write_slider_json(values, w, "heights", cur_heights.min, cur_heights.max, pixels);
    write_slider_json(values, w, "ratios", cur_ratios.min, cur_ratios.max,
                      translated("{'between %.2f and %.2f'|@translate}"));
    write_slider_json(values, w, "filesizes", cur_sizes.min, cur_sizes.max,
                      translated("{'between %s and %s MB'|@translate}"));
    write_slider_json(values, w, "createdates", cur_created.min, cur_created.max, "%s - %s");
    write_slider_json(values, w, "postdates", cur_posted.min, cur_posted.max, "%s - %s");
    w->end_object();
    w->member("slider_dimension", dimension);
    w->member("slider_filesize", filesize_block);
    w->member("slider_postdate", postdate_block);
    w->member("slider_createdate", createdate_block);
    w->end_object();
  });
  return 0;
}

}  // namespace gallery
