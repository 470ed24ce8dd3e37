/*
 * Carries out the posted forms of the album list: adding an album, sorting albums by a chosen key,
 * or storing a dragged order. The action and the shown parent come from the query, while the
 * form's own fields come from the body. Both orderings end as a list of ids handed to the
 * database, and the position in that list is what counts. After the action the category cache is
 * emptied and the list page drawn, so the new page is built from stored data.
 */
#include "admin/catalog/album_list_actions.h"

#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "admin/admin_post_pages.h"
#include "admin/catalog/known_albums.h"
#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_helpers.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

void add_album(const PageRequest& request, const std::string& parent_id, std::string* info) {
  std::string name;
  get_query_param("virtual_name=", &name, request.body, 0);
  url_decode_form(&name, 0);
  trim_chars(" ", &name);
  if (name.empty()) {
    *info = snippet("cat_list_errors");
    return;
  }
  // Stripping can leave nothing of a name that was not blank, or bare spaces at its ends, hence
  // the second trim and the second test.
  strip_name_chars(&name);
  trim_chars(" ", &name);
  if (name.empty()) return;
  // An album under a parent that is no album would hang in no tree.
  if (!parent_id.empty() && parent_id != "0" && !names_album(parent_id)) {
    *info = snippet("cat_list_parent_errors");
    return;
  }
  CategoryRecord album = CategoryRecord_init();
  album.name = name;
  album.id_uppercat = parent_id.empty() ? "0" : parent_id;
  album.lastmodified = time(nullptr);
  // new_id still being 0 after the call means that no album was made, so the success text, which
  // needs the id, is skipped.
  int new_id = 0;
  const int rc = gallery_db().add_category(album, &new_id);
  if (rc == SQLITE_READONLY) *info = snippet("error_readonly");
  if (new_id == 0) return;
  *info = snippet("cat_list_infos");
  replace_first("{$catid}", std::to_string(new_id), info);
}

void order_automatically(const PageRequest& request, const std::string& parent_id,
                         std::string* info) {
  std::string order;
  std::string recursive;
  get_query_param("order_by=", &order, request.body, 0);
  get_query_param("recursive=", &recursive, request.body, 0);
  url_decode_form(&order, 0);
  // The posted text is passed on as the sort order of the database query, so it must equal one of
  // these strings exactly; otherwise nothing is reordered.
  static const char* const kOrders[] = {
      "name ASC",          "name DESC",           "date_creation DESC",
      "date_creation ASC", "date_available DESC", "date_available ASC"};
  bool offered = false;
  for (const char* known : kOrders) offered = offered || order == known;
  if (!offered) return;

  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories(order, &albums);
  const bool all_levels = recursive == "on";
  std::vector<std::string> ids;
  for (const CategoryRecord& album : albums) {
    // With album 8 at path "5,8" and parent 5, the one-level case looks for "5,8" in the path. A
    // grandchild 9 at "5,8,9" would need "5,9" and drops out, but "all levels" keeps it, and
    // parent 5 itself too, since both paths hold 5.
    bool keep;
    if (parent_id.empty()) {
      keep = all_levels || album.uppercats == album.id;
    } else if (all_levels) {
      keep = uppercats_hold(album.uppercats, parent_id);
    } else {
      keep = uppercats_hold(album.uppercats, parent_id + "," + album.id);
    }
    if (keep) ids.push_back(album.id);
  }
  // The list is drawn again from the database, so it shows the order stored;
  // the database layer logs a failure.
  (void)gallery_db().set_order_categories(ids);
  *info = snippet("cat_list_order");
}

// The page's hidden fields "catOrd_<id>", in the order the user dragged.
void order_by_hand(const PageRequest& request) {
  std::string body = request.body;
  url_decode_form(&body, 0);
  std::vector<std::string> fields;
  split_string("&", true, "", &fields, body);
  std::vector<std::string> ids;
  for (const std::string& field : fields) {
    // "catOrd_12=10" yields "12", the text between the first underscore and the first equals sign.
    // The value after it is not used. Fields without a prefix, an id or an equals sign are passed
    // over.
    const size_t underscore = field.find('_');
    const size_t equals = field.find('=');
    if (underscore == std::string::npos || underscore == 0 || equals == std::string::npos ||
        equals <= underscore + 1) {
      continue;
    }
    ids.push_back(field.substr(underscore + 1, equals - underscore - 1));
  }
  // As above: the list drawn next shows the order stored.
  (void)gallery_db().set_order_categories(ids);
}

}  // namespace

// An action that matches none of the three changes nothing, and the list is still drawn.
bool post_album_list(AdminPost* post, PageReply* /*reply*/) {
  std::string act;
  std::string parent_id;
  get_query_param("act=", &act, post->request.query, 0);
  get_query_param("parent_id=", &parent_id, post->request.query, 0);
  if (act == "submitAdd") {
    add_album(post->request, parent_id, &post->info);
  } else if (act == "submitAutoOrder") {
    order_automatically(post->request, parent_id, &post->info);
  } else if (act == "submitManualOrder") {
    order_by_hand(post->request);
  }
  // Emptied before the page is built: the page reads the album cache.
  gallery_state().clear_category_cache();
  show_album_list_page(post->request, post->info, &post->text);
  return false;
}

}  // namespace gallery
