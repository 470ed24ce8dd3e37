// TEMPORARY: declarations of the neighbouring index-page parts (thumbnails,
// album tiles, action bar, sort titles, search form, album menu) until their
// code lands on main. Deleted before hand-back.
#pragma once

#include <string>
#include <vector>

#include "base/page_request.h"
#include "storage/listing_query.h"
#include "storage/records.h"

namespace gallery {

class ThumbnailView {
 public:
  float width = 144;
  float height = 144;
  int set_derivative_size(std::string display);
  float get_thumbnail_height() const { return height; }
  std::string* build_image_thumbnails(std::string* out, IndexQuery query,
                                      std::vector<ImageRecord> images);
  std::string* build_category_actions(std::string* out, std::string start_image_id,
                                      IndexQuery query);
};
ThumbnailView& thumbnail_view();

std::string* build_album_thumbnails(std::string* out, std::string mode, std::string ids,
                                    const std::vector<CategoryRecord>& albums);
std::string sort_order_title(IndexQuery query, std::string* code);
std::string* search_rules_html(std::string* out, SearchCriteria criteria);
int parse_search_form(PageRequest request, SearchCriteria* criteria);
std::string* render_album_menu(std::string* out, std::string current_id, int in_album_images, const std::vector<CategoryRecord>& albums);

// act=zip, act=process_zip, act=cancel_zip.
void zip_archive_reply(PageReply* reply);
void zip_progress_reply(PageReply* reply);
void zip_cancel_reply(PageReply* reply);

}  // namespace gallery
