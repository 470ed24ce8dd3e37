#include "admin/catalog/album_properties.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "admin/admin_post_pages.h"
#include "admin/admin_state.h"
#include "admin/catalog/album_moves.h"
#include "admin/catalog/typed_names.h"
#include "admin/configuration_actions.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

void content_changed() {
  GalleryState& state = gallery_state();
  state.clear_category_cache();
  state.clear_search_cache();
  admin_pages().request_index_reset();
}

void save_properties(const PageRequest& request, const std::string& album_id, std::string* info) {
  CategoryRecord album = CategoryRecord_init();
  album.id = album_id;
  std::string parent;
  get_query_param("name=", &album.name, request.body, 0);
  get_query_param("comment=", &album.comment, request.body, 0);
  get_query_param("parent=", &parent, request.body, 0);
  album.name = typed_name(album.name);
  url_decode_form(&album.comment, 0);
  url_decode_form(&parent, 0);
  if (album.name.empty() || album.id.empty()) return;
  if (gallery_db().update_categories(album.id, album) == SQLITE_READONLY) {
    *info = snippet("error_readonly");
    return;
  }
  const int moved = move_albums(album.id, parent.empty() ? "0" : parent);
  content_changed();
  *info = snippet(moved == kMoveRefused ? "cat_move_errors" : "cat_infos");
}

// The hidden fields "rank_<image id>" in the order the user dragged them:
// each gets its position among all fields as its rank.
void save_ranks(const std::string& decoded_body, const std::string& album_id) {
  std::vector<std::string> fields;
  split_string("&", true, "", &fields, decoded_body);
  std::vector<ImportEntry> ranks;
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::string& field = fields[k];
    const size_t equals = field.find('=');
    if (field.compare(0, 5, "rank_") != 0 || equals == std::string::npos) continue;
    ranks.push_back({field.substr(5, equals - 5), album_id, "", std::to_string(k + 1)});
  }
  // The page drawn next reads the ranks stored; the database layer logs a failure.
  (void)image_db().update_images_rank(ranks);
}

void save_image_order(const PageRequest& request, const std::string& album_id) {
  std::string body = request.body;
  url_decode_form(&body, 0);
  std::string choice;
  get_query_param("image_order_choice=", &choice, body, 0);
  std::string order;
  if (choice == "default") {
    order = "default";
  } else if (choice == "rank") {
    save_ranks(body, album_id);
    order = "rank asc";
  } else if (choice == "user_define") {
    std::string terms;
    collect_query_values("image_order[]=", &terms, body);
    order = album_image_order(terms);
  }
  // The page drawn next reads the order stored; the database layer logs a failure.
  (void)gallery_db().update_categories_image_order(album_id, order);
  content_changed();
}

}  // namespace

std::string album_image_order(const std::string& terms) { return offered_order_terms(terms, true); }

bool post_album(AdminPost* post, PageReply* /*reply*/) {
  const PageRequest& request = post->request;
  std::string category;
  std::string properties;
  get_query_param("category=", &category, request.query, 0);
  get_query_param("properties=", &properties, request.query, 0);
  int64_t id = 0;
  const std::string album_id = parse_id(category, &id) ? std::to_string(id) : std::string();
  if (!properties.empty()) {
    save_properties(request, album_id, &post->info);
  } else if (!album_id.empty()) {
    save_image_order(request, album_id);
  }
  // The page the form came from, so that the menu marks the albums.
  // Emptied before the page is built: the page reads the album cache.
  gallery_state().clear_category_cache();
  show_album_page(post->page, request, post->info, &post->text);
  return false;
}

}  // namespace gallery
