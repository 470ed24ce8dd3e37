// TEMPORARY stand-ins of the neighbouring parts (see the header); deleted
// before hand-back.
#include "site/neighbours_TEMPORARY.h"

namespace gallery {

int ThumbnailView::set_derivative_size(std::string display) {
  width = height = display == "square" ? 120.0f : 144.0f;
  return 0;
}
std::string* ThumbnailView::build_image_thumbnails(std::string* out, IndexQuery,
                                                   std::vector<ImageRecord> images) {
  out->clear();
  for (const ImageRecord& image : images)
    *out += "<div class=\"item\"><a href=\"./picture.html?&amp;id=" + image.id + "\"><img class=\"thumbimg\"></a></div>";
  return out;
}
std::string* ThumbnailView::build_category_actions(std::string* out, std::string, IndexQuery) {
  out->clear();
  return out;
}
ThumbnailView& thumbnail_view() {
  static ThumbnailView view;
  return view;
}
std::string* build_album_thumbnails(std::string* out, std::string, std::string,
                                    const std::vector<CategoryRecord>&) {
  out->clear();
  return out;
}
std::string sort_order_title(IndexQuery, std::string*) { return ""; }
std::string* search_rules_html(std::string* out, SearchCriteria) {
  out->clear();
  return out;
}
int parse_search_form(PageRequest, SearchCriteria*) { return 0; }
std::string* render_album_menu(std::string* out, std::string, int, const std::vector<CategoryRecord>&) {
  out->clear();
  return out;
}

void zip_archive_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }
void zip_progress_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }
void zip_cancel_reply(PageReply* reply) { reply->content_type = "text/plain; charset=utf-8"; }

}  // namespace gallery
