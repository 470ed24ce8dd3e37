/*
 * Answers the small administration requests that need no full page: storage size, player box and
 * image-rank items. Each reply function sets body and content type itself, because the router adds
 * neither frame nor translation to them. Bad input to the rank request gives an empty body, not an
 * error.
 */
#include "admin/admin_replies.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "admin/import/folder_scan.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "storage/image_db.h"

namespace gallery {

void storage_size_reply(PageReply* reply) {
  int64_t total_kb = 0;
  const std::string root = platform::root_folder();
  if (!root.empty()) folder_size_kb(root + "/data", &total_kb);
  // Two divisions by 1024 turn kilobytes into gigabytes: 3145728 KB prints as "3.00GB". Without a
  // root folder the total stays 0 and prints as "0.00GB".
  const float gigabytes =
      static_cast<float>(static_cast<double>(total_kb) * (1.0 / 1024) * (1.0 / 1024));
  std::string text;
  format_number(&text, "%.2f", gigabytes);
  reply->body = text + "GB";
  reply->content_type = "text/html";
}

void play_box_reply(const PageRequest& request, PageReply* reply) {
  std::string id;
  get_query_param("id=", &id, request.query, 0);
  std::string box;
  build_play_box(id, &box);
  // The player's fallback link carries a translation mark.
  translate_marks(&box);
  reply->body = box;
  reply->content_type = "text/html";
}

std::string image_rank_item(const ImageRecord& image, int rank) {
  std::string item;
  language_store().get_snippet("rank_of_image", &item);
  std::string url;
  media_url(&url, MediaUrlKind::kSmallThumbnail, image);
  fill_text(&item, "{$url}", url, TextContext::kAttribute);
  fill_text(&item, "{$id}", image.id, TextContext::kAttribute);
  fill_markup(&item, "{$rank}", std::to_string(rank));
  // The name goes in last, so that text in it that looks like a placeholder is not filled by the
  // steps above.
  fill_text_all(&item, "{$name}", image.name, TextContext::kAttribute);
  return item;
}

void image_rank_reply(const PageRequest& request, PageReply* reply) {
  std::string album;
  std::string idx_text;
  get_query_param("cat_id=", &album, request.query, 0);
  get_query_param("idx=", &idx_text, request.query, 0);
  // Type and empty body are set before the checks, so each early return below still leaves a
  // complete, empty reply.
  reply->content_type = "text/html";
  reply->body.clear();
  int64_t album_id = 0;
  if (!parse_decimal(album, INT64_MAX, &album_id)) return;
  // A negative page is page 0; a page past the end is simply empty.
  int64_t idx = leading_int64(idx_text);
  if (idx < 0) idx = 0;
  if (idx > INT32_MAX / 200) return;
  std::vector<ImageRecord> images;
  // The album goes to the query as the parsed number written out again, not as the raw request
  // text.
  image_db().get_images_by_cats(std::to_string(album_id), static_cast<int>(idx * 20), &images);
  // Ranks rise by 10 per image and 200 per page of 20: page 0 numbers its images 20 to 210, and
  // page 1 skips 20 images and starts at 220.
  int rank = static_cast<int>(idx * 200 + 10);
  for (const ImageRecord& image : images) {
    rank += 10;
    reply->body += image_rank_item(image, rank);
  }
}

}  // namespace gallery
