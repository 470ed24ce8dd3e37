#include "core/gallery_state.h"

#include <string.h>

#include <cstdio>
#include <cstdlib>

#include "core/file_cipher.h"
#include "core/language_store.h"
#include "core/page_fill.h"
#include "core/services.h"
#include "core/string_util.h"
#include "platform/ui_language.h"
#include "site/category_tree.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// "12abc" -> 12, "" or "x" -> 0, clamped to the int range.
int leading_int(const std::string& text) {
  long long value = strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

std::string menubar_item(const std::string& span, const TagRecord& tag) {
  std::string item = span;
  fill_text(&item, "{$id}", tag.id, TextContext::kUrlComponent);
  fill_text(&item, "{$name}", tag.name, TextContext::kHtml);
  fill_text(&item, "{$title}", tag.name + " " + std::to_string(tag.nb), TextContext::kAttribute);
  return item;
}

std::string menubar_span() {
  std::string span;
  language_store().get_snippet("menubar_tags_span", &span);
  return span;
}

std::string wrap_menubar(const std::string& items) {
  if (items.empty()) return {};
  std::string bar;
  language_store().get_snippet("menubar_tags", &bar);
  fill_markup(&bar, "{$menubar_tags_span}", items);
  return bar;
}

}  // namespace

int GalleryState::clear_category_cache() {
  Guard guard(lock);
  in_album_count_ = 0;
  categories_.clear();
  return 0;
}

int GalleryState::clear_tag_caches() {
  tags.clear();
  result_tags_html.clear();
  all_tags_html.clear();
  return 0;
}

int GalleryState::clear_search_cache() {
  {
    Guard guard(lock);
    result_ids_.clear();
    result_count_ = 0;
  }
  result_tags_html.clear();
  return 0;
}

int GalleryState::clear_slider_values() {
  Guard guard(lock);
  batch_sliders.creation_days.clear();
  search_sliders.creation_days.clear();
  return 0;
}

void GalleryState::clear_gallery_caches() {
  clear_category_cache();
  tags.clear();
  result_tags_html.clear();
  all_tags_html.clear();
  clear_search_cache();
}

int GalleryState::load_favorites() {
  favorites.clear();
  gallery_db().get_favorites(user, &favorites);
  return 0;
}

int GalleryState::load_gallery_settings() {
  title.clear();
  display = "thumb";
  time_zone_bias = 0;
  max_file_size = 200;
  std::vector<ConfigEntry> entries;
  gallery_db().get_configs({"gallery_title", "display", "time_zone_bias", "maxFileSize"},
                           &entries);
  for (const ConfigEntry& entry : entries) {
    if (entry.param == "gallery_title") title = entry.value;
    else if (entry.param == "display") display = entry.value;
    else if (entry.param == "maxFileSize") max_file_size = leading_int(entry.value);
    else if (entry.param == "time_zone_bias") time_zone_bias = leading_int(entry.value);
  }
  if (title.empty()) title = gallery == "private" ? "Private Gallery" : "Orvandel";
  if (language.empty()) {
    language = "en";
    char lcid[16];
    snprintf(lcid, sizeof lcid, "0x%04X", static_cast<unsigned>(platform::user_ui_language()));
    std::vector<LanguageRecord> languages;
    gallery_db().get_Language(lcid, &languages);
    if (!languages.empty()) language = languages.front().id;
  }
  std::string order_text;
  image_db().refresh_orderby(&order_text);
  default_order.clear();
  std::vector<std::string> pieces;
  split_string(",", true, "", &pieces, order_text);
  if (!pieces.empty()) default_order = pieces.front();
  return 0;
}

std::vector<CategoryRecord> GalleryState::cached_categories() {
  Guard guard(lock);
  if (categories_.empty()) {
    gallery_db().get_categories("", &categories_);
    sum_category_tree(&categories_);
    image_db().get_nb_cat_images(&in_album_count_);
  }
  return categories_;
}

int GalleryState::in_album_count() {
  Guard guard(lock);
  return in_album_count_;
}

std::vector<TagRecord> GalleryState::cached_tags() {
  if (tags.empty()) gallery_db().get_tags("", &tags);
  return tags;
}

void GalleryState::fill_result_ids_locked() {
  if (result_ids_.empty()) {
    if (result_query.search == "q") {
      image_db().get_search_image_ids(result_query, criteria, &result_ids_);
    } else {
      image_db().get_image_ids(result_query, &result_ids_);
    }
  }
  result_count_ = static_cast<int>(result_ids_.size());
}

std::vector<std::string> GalleryState::current_image_ids() {
  Guard guard(lock);
  fill_result_ids_locked();
  return result_ids_;
}

int GalleryState::current_image_count() {
  Guard guard(lock);
  fill_result_ids_locked();
  return result_count_;
}

std::string GalleryState::tag_menubar_for_results(std::string* out) {
  if (result_tags_html.empty()) {
    std::string ids;
    {
      Guard guard(lock);
      fill_result_ids_locked();
      for (const std::string& id : result_ids_) ids += id + ",";
    }
    trim_right_chars(",", &ids);
    std::vector<ImageTagRow> rows;
    image_db().get_menubar_tags(ids, &rows);
    // The tag cache is used as it stands: this menubar does not fill it.
    std::string span = menubar_span();
    std::string items;
    for (const ImageTagRow& row : rows) {
      for (const TagRecord& tag : tags) {
        if (tag.id == row.tag_id && tag.nb > 0) items += menubar_item(span, tag);
      }
    }
    result_tags_html = wrap_menubar(items);
  }
  *out = result_tags_html;
  return *out;
}

std::string GalleryState::tag_menubar_all(std::string* out) {
  if (all_tags_html.empty()) {
    if (tags.empty()) gallery_db().get_tags("", &tags);
    std::string span = menubar_span();
    std::string items;
    for (const TagRecord& tag : tags) {
      if (tag.nb > 0) items += menubar_item(span, tag);
    }
    all_tags_html = wrap_menubar(items);
  }
  *out = all_tags_html;
  return *out;
}

std::string GalleryState::media_url(std::string* out, int kind, const ImageRecord& image) const {
  const std::string& base = (kind != 1 && !image.coi.empty()) ? image.coi : image.path;
  std::string url = gallery + base;
  std::string ext = image.ext;
  to_lower(&ext);
  auto thumbnail_of = [&](std::string path) {
    if (ext == "mp4") replace_first(".mp4", ".jpg", &path);
    replace_first("/_upload/", "/_data/", &path);
    return path;
  };
  if (kind != 3) {
    if (ext == "mp3") {
      url = audio_icon;
    } else if (ext == "mp4" && !image.representative_ext.empty()) {
      url = video_icon;
    } else if (kind == 0 || kind == 1) {
      url = thumbnail_of(url);
    } else if (kind == 2) {
      bool small = image.width <= 6000 && image.height <= 6000;
      if (ext == "mp4" || !small) url = thumbnail_of(url);
    } else if (kind == 100) {
      url = thumbnail_of(gallery + image.path) + "_2.jpg";
    }
  }
  *out = url;
  return url;
}

void GalleryState::set_gallery_and_user(const std::string& name, const std::string& new_user) {
  gallery = name;
  user = new_user;
}

int* GalleryState::orphan_count() {
  if (orphans == -1) image_db().count_orphan_images(&orphans);
  return &orphans;
}

void GalleryState::forget_file_key() {
  if (!file_key.empty()) explicit_bzero(file_key.data(), file_key.size());
  file_key.clear();
  file_key.shrink_to_fit();
  file_cipher().wipe_file_cipher();
}

GalleryState& gallery_state() {
  static GalleryState state;
  return state;
}

}  // namespace gallery
