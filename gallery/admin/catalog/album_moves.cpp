#include "admin/catalog/album_moves.h"

#include <map>
#include <string>
#include <vector>

#include "admin/admin_post_pages.h"
#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {}  // namespace

int move_albums(const std::string& selection, const std::string& parent_id) {
  // The album tree as the caches hold it (read now if stale): a move does
  // not read every link for counts it does not use.
  const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
  GalleryDb& db = gallery_db();

  const bool to_top = parent_id == "0";
  std::string parent_path;
  if (!to_top) {
    const CategoryRecord* parent = find_category(albums, parent_id);
    if (!parent) return kMoveRefused;
    parent_path = parent->uppercats;
  }

  std::vector<std::string> selected;
  split_string(",", true, "", &selected, selection);
  if (selected.empty()) return 0;

  std::map<std::string, std::string> old_paths;
  for (const std::string& id : selected) {
    if (const CategoryRecord* album = find_category(albums, id)) old_paths[id] = album->uppercats;
  }

  std::map<std::string, std::string> new_paths;
  for (const std::string& id : selected) {
    if (id == parent_id || !old_paths.count(id)) continue;
    // The new parent below this album: the album would end up inside itself.
    if (!to_top && uppercats_hold(parent_path, id)) return kMoveRefused;
    const std::string& old_prefix = old_paths[id];
    const std::string new_prefix = to_top ? id : parent_path + "," + id;
    for (const CategoryRecord& album : albums) {
      if (!uppercats_hold(album.uppercats, id)) continue;
      // The part of the path from the moved album down stays.
      const std::string& path = album.uppercats;
      std::string rest;
      if (path.compare(0, old_prefix.size(), old_prefix) == 0) {
        rest = path.substr(old_prefix.size());
      } else {
        // The path was rewritten by an earlier item of this move: keep what
        // lies from this album down.
        const size_t at = ("," + path + ",").find("," + id + ",");
        rest = path.substr(at + id.size());
      }
      new_paths[album.id] = new_prefix + rest;
    }
  }
  // The album cache follows the new tree in place.
  ContentEdit edit;
  edit.name_no_image();
  // No album got a new place when the write failed (the database layer logs it).
  if (db.move_categories(new_paths) != 0) return 0;
  edit.finish();
  return new_paths.empty() ? 0 : static_cast<int>(selected.size());
}

bool post_album_move(AdminPost* post, PageReply* /*reply*/) {
  std::string selection;
  std::string parent;
  collect_query_values("selection=", &selection, post->request.body);
  get_query_param("parent=", &parent, post->request.body, 0);
  const int moved = move_albums(selection, parent.empty() ? std::string("0") : parent);
  if (moved == kMoveRefused) {
    post->info = snippet("cat_move_errors");
    translate_marks(&post->info);
  } else if (moved > 0) {
    post->info = snippet(moved == 1 ? "cat_move_infos1" : "cat_move_infos99");
    translate_marks(&post->info, std::to_string(moved));
  }
  show_album_move_page(post->request, post->info, &post->text);
  return false;
}

}  // namespace gallery
