/*
 * Produces fragments and numbers that page builders insert. The count texts and the media player
 * start from snippets of the shared language store, which are then translated or filled. A count
 * text is either translated whole for one count, or translated once with a control byte in place
 * of the number and cut there, so that further counts cost only string joins.
 */
#include "pages/page_helpers.h"

#include <algorithm>
#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/image_db.h"
#include "storage/records.h"
#include "storage/row_reader.h"

namespace gallery {

void photo_count_text(std::string* out, int count) {
  // Cleared first because get_snippet leaves its target alone when the snippet is not loaded.
  out->clear();
  language_store().get_snippet(count <= 1 ? "str_photo" : "str_photos", out);
  std::string number;
  translate_marks(out, int_to_string(&number, count));
}

namespace {
// Stands for the count while a form is translated; no snippet or
// translation holds this control byte (cut_form checks).
constexpr char kCountMark = '\x01';
}  // namespace

// Translates the snippet twice, without a count and with the mark as the count. A mark already
// present in the first result would make the cuts ambiguous, so the form is then returned without
// pieces and text() falls back on photo_count_text.
PhotoCountTexts::Form PhotoCountTexts::cut_form(const char* snippet_id) {
  std::string plain;
  language_store().get_snippet(snippet_id, &plain);
  std::string marked = plain;
  translate_marks(&plain);
  translate_marks(&marked, std::string_view(&kCountMark, 1));
  Form form;
  if (plain.find(kCountMark) != std::string::npos) return form;
  size_t begin = 0;
  // Each mark ends a piece, so n marks give n + 1 pieces: a mark followed by " photos" gives ""
  // and " photos".
  for (size_t at = marked.find(kCountMark); at != std::string::npos;
       at = marked.find(kCountMark, begin)) {
    form.pieces.push_back(marked.substr(begin, at - begin));
    begin = at + 1;
  }
  form.pieces.push_back(marked.substr(begin));
  return form;
}

PhotoCountTexts::PhotoCountTexts() : one_(cut_form("str_photo")), many_(cut_form("str_photos")) {}

void PhotoCountTexts::text(std::string* out, int count) const {
  const Form& form = count <= 1 ? one_ : many_;
  if (form.pieces.empty()) {
    photo_count_text(out, count);
    return;
  }
  out->assign(form.pieces.front());
  std::string number;
  // A single piece has no place for the count, so no number is made.
  if (form.pieces.size() > 1) int_to_string(&number, count);
  for (size_t i = 1; i < form.pieces.size(); ++i) {
    *out += number;
    *out += form.pieces[i];
  }
}

void build_play_box(std::string image_id, std::string* out) {
  std::vector<ImageRecord> images;
  image_db().get_images_by_ids(image_id, &images);
  if (images.empty()) return;
  const ImageRecord& image = images.front();

  std::string box;
  if (image.ext == "mp3") {
    language_store().get_snippet("play_box_aud", &box);
  } else if (image.ext == "mp4") {
    language_store().get_snippet("play_box_vid", &box);
  } else {
    return;
  }
  std::string url;
  media_url(&url, MediaUrlKind::kStoredPath, image);
  // The stored path carries characters of the imported file's name.
  fill_text_all(&box, "{$src}", url, TextContext::kAttribute);
  out->swap(box);
}

int whole_pixels(float value) {
  constexpr float kMaxPixels = 1000000;
  // Written as a negation so that NaN, which fails each comparison, also gives 0.
  if (!(value > 0)) return 0;
  // The limit comes before the cast because converting a float beyond the range of int is
  // undefined: 2e9 gives 1000000, 12.9 gives 12.
  return static_cast<int>(std::min(value, kMaxPixels));
}

int fit_into_box(float w, float h, float bw, float bh, float* out_w, float* out_h) {
  *out_w = w;
  *out_h = h;
  if (w < bw && h < bh) return 0;
  // Nothing to scale by; dividing would put inf or NaN into the page.
  if (h == 0 || bw == 0 || bh == 0) return 0;
  // The relatively longer side fills the box: 400 x 200 in 100 x 100 compares 2 with 1, so the
  // width becomes 100 and the height 200 / 400 * 100 = 50.
  if (w / h >= bw / bh) {
    *out_w = bw;
    *out_h = h / w * bw;
  } else {
    *out_w = w / h * bh;
    *out_h = bh;
  }
  return 0;
}

void sql_error_list(std::string* out, int code) {
  std::string text;
  *out = "<ul><li>" + sql_result_text(&text, code) + "</li></ul>";
}

int strip_name_chars(std::string* text) {
  for (const char* c : {"\"", "'", ":", "/", "\\", "*", "|", "%"}) replace_all(c, "", text);
  return 0;
}

}  // namespace gallery
