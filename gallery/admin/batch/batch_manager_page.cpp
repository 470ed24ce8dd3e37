/*
 * Draws the batch manager page from the shared state and one request. render_batch_manager_page
 * first brings the state up to date, in global mode also settles the filter through its form, and
 * only then asks for the set of image ids and loads the records. The whole set goes into the page
 * as a comma list, while just the window given by start and page size is drawn, as thumbnails
 * (global) or edit blocks (unit). The frame comes last, around either mode's template.
 */
#include "admin/batch/batch_manager_page.h"

#include <algorithm>

#include "admin/admin_page_parts.h"
#include "admin/batch/batch_filter_form.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/navigation_bar.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr int kAllImages = 100000;  // the page size of display=all

// The administration frame (head bar, menu, read-only warning).
void frame_batch_page(std::string* page) {
  admin_page_parts()->fill_admin_frame("batch_manager", page);
}

bool is_media(const ImageRecord& record) { return record.ext == "mp3" || record.ext == "mp4"; }

// filesize counts tenths of a megabyte here: 37 gives "3.7MB".
std::string size_text(const ImageRecord& record) {
  std::string text;
  format_number(&text, "%.1f", static_cast<float>(record.filesize / 10.0));
  return text + "MB";
}

// The selection of a posted page, as ",id,id,": the ticked boxes, or the
// whole set when "the whole set" was chosen; nothing without a body.
std::string posted_selection(const PageRequest& request) {
  if (request.body.empty()) return std::string();
  std::string selection;
  // The whole set comes from element_ids=, which covers images on other pages too; ticked boxes
  // exist just for the page shown.
  if (query_value("setSelected=", request.body) == "on") {
    selection = query_value("element_ids=", request.body);
    url_decode_form(&selection, 0);
  } else {
    collect_query_values("selection=", &selection, request.body);
  }
  // The outer commas let ",3," match the first and the last id as well, and keep 3 from matching
  // inside 13.
  return "," + selection + ",";
}

std::string thumbnail_item(const ImageRecord& record, const std::string& selection) {
  std::string item = snippet(is_media(record) ? "beatch_video_li" : "beatch_thumbnail_li");
  if (is_media(record)) {
    std::string duration;
    format_duration(&duration, record.duration);
    fill_text(&item, "{$duration}", duration, TextContext::kHtml);
  }
  std::string url;
  fill_text_all(&item, "{$id}", record.id, TextContext::kAttribute);
  fill_text(&item, "{$oriurl}", media_url(&url, MediaUrlKind::kOwnThumbnail, record),
            TextContext::kAttribute);
  fill_text_all(&item, "{$path}", media_url(&url, MediaUrlKind::kThumbnail, record),
                TextContext::kAttribute);
  fill_text_all(&item, "{$name}", record.name, TextContext::kAttribute);
  fill_text(&item, "{$size}", size_text(record), TextContext::kAttribute);
  const bool selected = selection.find("," + record.id + ",") != std::string::npos;
  fill_markup(&item, "g='thumbSelected'", selected ? "class=\"thumbSelected\"" : "");
  fill_markup(&item, "g='checked'", selected ? "checked=\"checked\"" : "");
  // An mp3 keeps this 100 by 100 size; every other item is fitted into 144 by 144, and the cast
  // below drops the fraction.
  float width = 100, height = 100;
  if (record.ext != "mp3")
    fit_into_box(static_cast<float>(record.width), static_cast<float>(record.height), 144, 144,
                 &width, &height);
  fill_markup(&item, "{$width}", std::to_string(static_cast<int>(width)));
  fill_markup(&item, "{$height}", std::to_string(static_cast<int>(height)));
  fill_markup(&item, "{$oriwidth}", std::to_string(record.width));
  fill_markup(&item, "{$oriheight}", std::to_string(record.height));
  return item;
}

void render_global_part(const PageRequest& request, const std::vector<ImageRecord>& records,
                        const std::string& all_ids, const std::string& navigation, int start,
                        int page_size, std::string* page) {
  const int n = static_cast<int>(records.size());
  std::string selected_message;
  if (n > 0) {
    selected_message = snippet("beatch_selectedMessage");
    // Translated before the count goes in, so that a %d that comes with the translated text is
    // filled too.
    translate_marks(&selected_message);
    fill_markup(&selected_message, "%d", std::to_string(n));
  }
  int tag_links = 0;
  if (!all_ids.empty()) image_db().get_image_tags_count(all_ids, &tag_links);
  fill_markup(page, "{$option_del_tags}", tag_links > 0 ? snippet("option_del_tags") : "");

  std::string select_set;
  std::string paging;
  // A set that fits on one page needs neither: with 20 per page, 20 images give no bar and 21 do.
  if (n > page_size) {
    select_set = snippet("selectSet");
    paging = snippet("navigationBar_global");
    fill_markup(&paging, "{$navigationBar}", navigation);
  }

  std::string block;
  if (n == 0) {
    block = snippet("picture_data0");
  } else {
    const std::string selection = posted_selection(request);
    std::string items;
    // Testing i - start rather than i < start + page_size cannot overflow, as start may be as
    // large as INT32_MAX. With 50 images, start 40 and 20 per page, this draws positions 40 to 49.
    for (int i = std::max(start, 0); i < n && i - start < page_size; ++i)
      items += thumbnail_item(records[static_cast<size_t>(i)], selection);
    block = snippet("picture_data1");
    fill_text(&block, "{$element_ids}", all_ids, TextContext::kAttribute);
    fill_markup(&block, "{$beatch_selectedMessage}", selected_message);
    fill_markup(&block, "{$selectSet}", select_set);
    fill_markup(&block, "{$navigationBar_global}", paging);
    fill_markup(&block, "{$beatch_thumbnail}", items);
  }

  fill_markup(page, "{$beatch_selectedMessage}", selected_message);
  fill_markup(page, "{$nb_thumbs_page}", std::to_string(page_size));
  fill_markup(page, "{$nb_thumbs_set}", std::to_string(n));
  std::string orphans = snippet("orphan_photos");
  translate_marks(&orphans);
  fill_markup(&orphans, "%d", std::to_string(gallery_state().orphan_count()));
  fill_markup(page, "{$orphan_photos}", orphans);
  fill_markup(page, "{$picture_data}", block);
}

std::string unit_block(const ImageRecord& record, const std::vector<ImageTagRow>& tag_rows) {
  std::string thumb;
  // Stays empty for audio and video, which get no edit button.
  std::string button;
  if (is_media(record)) {
    thumb = snippet("unit_albumThumbnail_mp4");
    std::string duration;
    format_duration(&duration, record.duration);
    fill_text(&thumb, "{$duration}", duration, TextContext::kHtml);
  } else {
    thumb = snippet("unit_albumThumbnail");
    button = snippet("btn_unit_edit");
    fill_text_all(&button, "{$id}", record.id, TextContext::kAttribute);
  }
  std::string url;
  fill_text_all(&thumb, "{$id}", record.id, TextContext::kAttribute);
  fill_text(&thumb, "{$oriurl}", media_url(&url, MediaUrlKind::kOwnThumbnail, record),
            TextContext::kAttribute);
  fill_text(&thumb, "{$photourl}", media_url(&url, MediaUrlKind::kThumbnail, record),
            TextContext::kAttribute);
  fill_text_all(&thumb, "{$imagename}", record.name, TextContext::kAttribute);

  std::string block = snippet("elementEdit");
  fill_markup(&block, "{$btn_unit_edit}", button);
  fill_markup(&block, "{$thumb}", thumb);
  fill_text_all(&block, "{$id}", record.id, TextContext::kAttribute);
  fill_text_all(&block, "{$name}", record.name, TextContext::kAttribute);
  fill_text_all(&block, "{$author}", record.author, TextContext::kAttribute);
  fill_text_all(&block, "{$comment}", record.comment, TextContext::kHtml);
  std::string tags;
  // tag_rows covers the whole window; the call picks this image's rows.
  format_image_tag_list(&tags, record.id, tag_rows);
  fill_markup_all(&block, "{$tag_value}", tags);
  // The date carries translation marks of the day and month names.
  fill_markup(&block, "{$createtime}", format_display_date(record.date_creation, "0"));
  return block;
}

void render_unit_part(const std::vector<ImageRecord>& records, const std::string& all_ids,
                      const std::string& navigation, int start, int page_size, std::string info,
                      std::string* page) {
  load_template(kAdminUnitTemplate, page);
  // save_unit_fields takes its window from start= and display= and counts positions in
  // element_ids=, so these three must describe the same set: start 5 and display 5 mean the sixth
  // to tenth id.
  fill_markup(page, "{$start}", std::to_string(start));
  fill_markup(page, "{$display}", std::to_string(page_size));
  fill_markup(page, "{$batch_title}", snippet("batch_title"));
  fill_markup(page, "{$batch_infos}", info);
  fill_text(page, "{$element_ids}", all_ids, TextContext::kAttribute);

  const int n = static_cast<int>(records.size());
  std::string window_ids;
  for (int i = std::max(start, 0); i < n && i - start < page_size; ++i) {
    if (!window_ids.empty()) window_ids += ",";
    window_ids += records[static_cast<size_t>(i)].id;
  }
  std::vector<ImageTagRow> tag_rows;
  if (!window_ids.empty()) image_db().get_image_tags(window_ids, &tag_rows);
  std::string blocks;
  // The bounds must equal those of the id loop above, or blocks would appear without their tags.
  for (int i = std::max(start, 0); i < n && i - start < page_size; ++i)
    blocks += unit_block(records[static_cast<size_t>(i)], tag_rows);
  std::string form = "<div id=\"galley\">" + blocks + "</div>" + navigation;
  // The bar is kept for an empty set, but there is nothing to submit.
  if (n > 0) form += snippet("unit_submit");
  fill_markup(page, "{$formData}", form);
}

}  // namespace

// Builds ids and tags from the same rows, so each id finds its tag. Tag rows 3 and 7 of this image
// give "3,7," and two items; the last comma yields at most an empty item, which matches no tag id.
void format_image_tag_list(std::string* out, std::string image_id, std::vector<ImageTagRow> rows) {
  std::vector<TagRecord> tags;
  std::string ids;
  for (const ImageTagRow& row : rows) {
    if (row.image_id != image_id) continue;
    TagRecord tag;
    tag.id = row.tag_id;
    tag.name = row.tag_name;
    tags.push_back(tag);
    ids += row.tag_id + ",";
  }
  *out = tag_selector_items(ids, tags);
}

int render_batch_manager_page(BatchManagerState* state, PageRequest request, std::string info,
                              std::string* page) {
  // Runs before the mode check, so a request with an unknown mode updates the state as well
  // although it draws nothing.
  update_batch_state(state, request);
  const std::string mode = batch_mode(request);
  const bool global = mode == "global";
  if (!global && mode != "unit") return 0;

  // Page size and start are written back from their integers; a size that
  // is not positive takes the mode's default, a negative start counts as 0.
  std::string display = query_value("display=", request.query);
  // Turned into digits first, since the number parser below would not read a page size from "all".
  if (display == "all") display = std::to_string(kAllImages);
  // Clamped as 64-bit before the cast: 250000 becomes 100000; -3 becomes 0 and then 20 (global) or
  // 5 (unit).
  int page_size = static_cast<int>(std::clamp<int64_t>(leading_int64(display), 0, kAllImages));
  if (page_size <= 0) page_size = global ? 20 : 5;
  int start = static_cast<int>(
      std::clamp<int64_t>(leading_int64(query_value("start=", request.query)), 0, INT32_MAX));

  // The template has to be loaded before the form can be filled, and the form settles the filter
  // in the state before batch_set_ids is given it below. Unit mode skips this and uses the state
  // as update_batch_state left it.
  if (global) {
    load_template(kAdminBatchTemplate, page);
    fill_markup(page, "{$batch_title}", snippet("batch_title"));
    fill_markup(page, "{$batch_infos}", info);
    fill_batch_filter(state, request);
    render_batch_filter_form(state, query_value("filter=", request.query), page);
  }

  std::vector<ImageRecord> records;
  const std::string ids = batch_set_ids(state);
  if (!ids.empty()) image_db().get_images_by_ids(ids, &records);
  const int n = static_cast<int>(records.size());
  // Steps back a page when the last page has just emptied: 40 images, start 40 and 20 per page
  // give start 20. With no images start stays 0.
  if (start == n) start = std::max(start - page_size, 0);

  // Rebuilt from the records, so ids without an image drop out and positions in the list match
  // those in `records`, which start and page size count.
  std::string all_ids;
  for (const ImageRecord& record : records) {
    if (!all_ids.empty()) all_ids += ",";
    all_ids += record.id;
  }
  std::string navigation;
  // The link carries the size as a number, so "all" travels on as 100000, which the clamp above
  // lets through.
  build_navigation_bar(
      &navigation,
      "./admin.html?page=batch_manager&mode=" + mode + "&display=" + std::to_string(page_size), n,
      start, page_size);
  fill_markup(&navigation, "{$display100}", "");

  if (global) {
    render_global_part(request, records, all_ids, navigation, start, page_size, page);
  } else {
    render_unit_part(records, all_ids, navigation, start, page_size, info, page);
  }
  // Comes after both branches, since render_unit_part loads its template into the page itself.
  frame_batch_page(page);
  return 0;
}

}  // namespace gallery
