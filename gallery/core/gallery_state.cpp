#include "core/gallery_state.h"

#include <string.h>

#include <cstdio>
#include <cstdlib>

#include "base/decimal.h"
#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/file_cipher.h"
#include "core/services.h"
#include "platform/ui_language.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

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
  // The sliders offer the shown gallery's values, not those of the last one.
  clear_slider_values();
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
