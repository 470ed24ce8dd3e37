#include "admin/ws/ws_deletions.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "admin/admin_state.h"
#include "admin/media_helpers.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/page_helpers.h"
#include "platform/left_for_sweep.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {

void ws_delete_image(const PageRequest& request, PageReply* reply) {
  std::string text;
  get_query_param("id=", &text, request.query, 0);
  // One id only: a list, or a text that reads as no id, must never reach
  // get_files, which would then name other images' files (or every orphan).
  int64_t id = 0;
  if (!parse_id(text, &id)) {
    sql_error_list(&reply->body, SQLITE_MISMATCH);
    return;
  }
  const std::string image_id = std::to_string(id);
  std::vector<std::string> paths;
  std::vector<std::string> covers;
  ImageDb& images = image_db();
  images.get_files(image_id, "", &paths, &covers);
  const int rc = images.del_image(image_id);
  if (rc != SQLITE_OK) {
    // The rows may still be gone after a restart: their files are then
    // the next start's sweep's.
    platform::note_files_left_for_sweep();
    sql_error_list(&reply->body, rc);
    return;
  }
  delete_media_files(paths, covers);
  GalleryState& state = gallery_state();
  state.clear_category_cache();
  state.clear_search_cache();
  state.clear_tag_caches();
  state.clear_slider_values();
  state.reset_orphan_count();
  admin_pages().request_index_reset();
  reply->body = "ok";
}

void ws_empty_caddie(const PageRequest& /*request*/, PageReply* reply) {
  // The reply has no text for a failure; the database layer logs it.
  (void)gallery_db().clear_caddie(gallery_state().user);
  reply->body = "ok";
}

void ws_delete_orphans(const PageRequest& /*request*/, PageReply* reply) {
  std::vector<std::string> paths;
  std::vector<std::string> covers;
  ImageDb& images = image_db();
  images.get_files("", "", &paths, &covers);
  GalleryState& state = gallery_state();
  if (images.delete_orphans() == SQLITE_OK) {
    delete_media_files(paths, covers);
    state.reset_orphan_count();
  } else {
    platform::note_files_left_for_sweep();  // the outcome of a failed write is unknown
  }
  state.clear_slider_values();
  reply->body = "ok";
}

}  // namespace gallery
