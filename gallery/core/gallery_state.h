// The process-wide state of the gallery being shown: which gallery, who is
// logged in, that gallery's settings, and the caches the pages share (albums,
// tags, the ids of the current listing, tag-menubar markup, slider values,
// favorites). `lock` guards the album cache, the result ids and the slider
// values; the lists are handed out as copies taken under it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/listing_query.h"
#include "storage/records.h"
#include "storage/slider_values.h"

namespace gallery {

class GalleryState {
 public:
  std::string gallery;   // "public", "private", or "" before the first switch
  std::string title;
  std::string user;      // "" while nobody is logged in
  int64_t last_day_heading = 0;
  std::string result_tags_html;
  std::string all_tags_html;
  std::string file_key;  // the logged-in user's private-file key
  std::string language;  // default language code
  SearchCriteria criteria = SearchCriteria_init();  // the form's defaults until a search is posted
  IndexQuery result_query;
  std::vector<StringPair> favorites;
  std::string audio_icon = "./template/themes/default/images/mp3.png";
  std::string video_icon = "./template/themes/default/images/mp4.png";
  std::string default_order;
  std::string display = "thumb";
  std::string sort_code;
  int time_zone_bias = 0;
  int read_only = 0;  // 0, or 8 once a page view met a read-only database
  int viewer_page = 0;
  int max_file_size = 200;  // megabytes
  std::vector<TagRecord> tags;
  int orphans = -1;  // -1: not counted yet

  std::recursive_mutex lock;

  // Cache clearing after content changes.
  int clear_category_cache();
  int clear_tag_caches();
  int clear_search_cache();
  int clear_slider_values();

  int load_favorites();
  int load_gallery_settings();

  // All albums with their sub-album counts, read on first use.
  std::vector<CategoryRecord> cached_categories();
  int in_album_count();
  // All tags with their image counts, read on first use.
  std::vector<TagRecord> cached_tags();
  // The ids of the current listing (result_query), read while empty.
  std::vector<std::string> current_image_ids();
  int current_image_count();

  void set_gallery_and_user(const std::string& name, const std::string& new_user);
  void reset_orphan_count() { orphans = -1; }
  int* orphan_count();

  // Forgets the private-file key: wiped from memory and the cipher reset.
  void forget_file_key();

  // Slider values, guarded by `lock`.
  SliderValues batch_sliders;
  SliderValues search_sliders;

  // Empties the album, tag, menubar, result and slider caches (a gallery
  // switch).
  void clear_gallery_caches();

 private:
  std::vector<std::string> result_ids_;
  int result_count_ = 0;
  std::vector<CategoryRecord> categories_;
  int in_album_count_ = 0;

  void fill_result_ids_locked();
};

GalleryState& gallery_state();

}  // namespace gallery
