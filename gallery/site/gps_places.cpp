#include "site/gps_places.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "site/index_frame.h"
#include "storage/image_db.h"
#include "storage/records.h"

namespace gallery {
namespace {

// The cell coordinate of a position: the whole degree at or below it, the
// same rule as the storage's cells (floor, not truncation).
int64_t cell_of(double degrees) { return static_cast<int64_t>(std::floor(degrees)); }

}  // namespace

std::string build_gps_places(const std::string& /*query*/) {
  const std::vector<GpsPoint> cells = gallery_state().cached_gps_points();
  if (cells.empty()) return "";

  std::string ids;
  for (const GpsPoint& cell : cells) {
    if (!ids.empty()) ids.push_back(',');
    ids += cell.image_id;
  }
  std::vector<ImageRecord> records;
  image_db().get_images_by_ids(ids, &records);

  // The image shown for a cell is the first record that lies in it.
  std::map<std::pair<int64_t, int64_t>, const ImageRecord*> shown;
  for (const ImageRecord& record : records)
    shown.emplace(std::make_pair(cell_of(record.longitude), cell_of(record.latitude)), &record);

  // The snippets' own marks are resolved once, not once per cell, and the
  // count texts once per count.
  const std::string box_snippet = snippet("tags_letters");
  std::string row_snippet = snippet("gps_letters_tr");
  translate_marks(&row_snippet);
  std::map<int, std::string> count_texts;
  std::string boxes;
  for (const GpsPoint& cell : cells) {
    const int64_t longitude = cell_of(cell.longitude);
    const int64_t latitude = cell_of(cell.latitude);
    std::string box = box_snippet;
    fill_text(&box, "{$letter}", cell.cell_key, TextContext::kHtml);

    std::string row = row_snippet;
    fill_markup_all(&row, "{$longitude}", std::to_string(longitude));
    fill_markup_all(&row, "{$latitude}", std::to_string(latitude));
    std::string currid;
    std::string url;
    const auto found = shown.find({longitude, latitude});
    if (found != shown.end()) {
      currid = found->second->id;
      media_url(&url, MediaUrlKind::kThumbnail, *found->second);
    }
    fill_text_all(&row, "{$currid}", currid, TextContext::kAttribute);
    fill_text_all(&row, "{$url}", url, TextContext::kAttribute);
    auto count = count_texts.find(cell.count);
    if (count == count_texts.end()) {
      count = count_texts.emplace(cell.count, std::string()).first;
      photo_count_text(&count->second, cell.count);
    }
    fill_markup(&row, "{$str_photo}", count->second);

    fill_markup(&box, "{$tags_letters_tr}", row);
    boxes += box;
  }
  return boxes;
}

void fill_gps_places_content(std::string* page, std::string* categories) {
  *categories = build_gps_places("");
  fill_long_index_frame(page);
}

void gps_refresh_reply(const PageRequest& request, PageReply* reply) {
  const std::string currid = query_value("currid=", request.query);
  const std::string longitude = query_value("longitude=", request.query);
  const std::string latitude = query_value("latitude=", request.query);
  std::vector<ImageRecord> records;
  image_db().get_images_by_gps(longitude, latitude, &records);
  std::string new_id;
  std::string src = "1";
  for (const ImageRecord& record : records) {
    if (record.id != currid) {
      new_id = record.id;
      media_url(&src, MediaUrlKind::kThumbnail, record);
      break;
    }
  }
  if (!new_id.empty()) {
    GpsPoint point;
    point.image_id = new_id;
    point.longitude = std::atof(longitude.c_str());
    point.latitude = std::atof(latitude.c_str());
    // The reply has no text for a failure; the database layer logs it.
    (void)image_db().save_gps_point(point);
    gallery_state().clear_gps_cache();  // the cell shows another image now
  }
  reply->body = json_object({{"currid", new_id}, {"src", src}});
  reply->content_type = "text/plain; charset=utf-8";
}

}  // namespace gallery
