/*
 * Dispatches web service calls: it takes the method= parameter, looks the name up in the table for
 * GET or for POST, and lets the function it finds write the reply. The tables are separate, so a
 * name listed for one kind of request is unknown to the other. An unknown name leaves a GET reply
 * untouched, while a POST falls back to unknown_post_method.
 */
#include "admin/ws/web_service.h"

#include <string>

#include "admin/admin_state.h"
#include "admin/batch/batch_ws_methods.h"
#include "admin/ws/ws_albums.h"
#include "admin/ws/ws_deletions.h"
#include "admin/ws/ws_uploads.h"
#include "base/string_util.h"
#include "core/gallery_state.h"

namespace gallery {
namespace {

struct Method {
  const char* name;
  WebServiceMethod run;
};

// Compared exactly, in this order; one line per method.
const Method kGetMethods[] = {
    {"categories.getAdminList", ws_album_admin_list},
    {"tags.getAdminList", ws_tag_admin_list},
    {"upload.complete", ws_upload_complete},
    {"upload.pending", ws_upload_pending},
    {"delete.images", ws_delete_image},
    {"empty_caddie", ws_empty_caddie},
    {"delete_orphans", ws_delete_orphans},
    {"batch.slider", answer_batch_slider},
};

const Method kPostMethods[] = {
    {"categories.add", ws_add_album},
    {"categories.refreshRepresentative", ws_refresh_representative},
    {"categories.associated", ws_associated_albums},
    {"batch.delete", ws_batch_delete},
    {"batch.associate", ws_batch_associate},
    {"batch.move", ws_batch_move},
    {"batch.dissociate", ws_batch_dissociate},
    {"batch.add_tags", ws_batch_add_tags},
    {"batch.del_tags", ws_batch_del_tags},
    {"batch.author", ws_batch_author},
    {"batch.title", ws_batch_title},
    {"batch.add_to_caddie", ws_batch_add_to_caddie},
};

// N is deduced from the table, so a new method needs only its line there. nullptr means that no
// name matched.
template <size_t N>
WebServiceMethod find_method(const Method (&methods)[N], const std::string& name) {
  for (const Method& method : methods) {
    if (name == method.name) return method.run;
  }
  return nullptr;
}

// Any other posted method: the pages it may have changed are read anew.
void unknown_post_method(const PageRequest& /*request*/, PageReply* reply) {
  GalleryState& state = gallery_state();
  state.clear_category_cache();
  state.clear_tag_caches();
  admin_pages().request_index_reset();
  reply->body = "ok";
}

}  // namespace

int handle_ws_get(PageRequest request, PageReply* reply) {
  std::string name;
  get_query_param("method=", &name, request.query, 0);
  const WebServiceMethod method = find_method(kGetMethods, name);
  if (!method) return 0;
  // Set before the method runs, so that a method could still choose another type.
  reply->content_type = kPlainTextType;
  method(request, reply);
  return 0;
}

int handle_ws_post(PageRequest request, PageReply* reply) {
  std::string name;
  get_query_param("method=", &name, request.query, 0);
  // The body is consulted only when the query gives no name; an unknown name in the query is not
  // replaced by a known one in the body.
  if (name.empty()) get_query_param("method=", &name, request.body, 0);
  WebServiceMethod method = find_method(kPostMethods, name);
  if (!method) method = unknown_post_method;
  reply->content_type = kPlainTextType;
  method(request, reply);
  return 0;
}

}  // namespace gallery
