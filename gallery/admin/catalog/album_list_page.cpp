// The album list of the administration (AdminPageParts::
// render_album_list_page, build_album_title_links).
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

// The count in the singular snippet for 1, the plural one otherwise.
std::string count_text(int count, const char* one, const char* many) {
  std::string text = snippet(count == 1 ? one : many);
  translate_marks(&text, std::to_string(count));
  return text;
}

}  // namespace

// Builds the trail of ancestors above an album. Callers pass the id in one of two places: as
// first_id for links to the plain lists, or as second_id, with first_id empty, for links that also
// carry properties=1. An id that no cached album has gives an empty name and no links.
int AdminPageParts::build_album_title_links(std::string first_id, std::string second_id,
                                            std::string* out) {
  const std::string key = first_id.empty() ? second_id : first_id;
  const char* pattern =
      first_id.empty()
          ? "<a href=\"./admin.html?page=cat_list&parent_id={$cat_id}&properties=1\">{$name}</a>"
          : "<a href=\"./admin.html?page=cat_list&parent_id={$cat_id}\">{$name}</a>";
  const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
  const CategoryRecord* found = find_category(albums, key);
  const CategoryRecord album = found ? *found : CategoryRecord();
  std::vector<std::string> path;
  split_string(",", true, "", &path, album.uppercats);
  std::string text;
  // The last path element is the album itself and stays out of the loop. For path "2,5,9" and
  // album 9 the result is a link to 2, a link to 5, then the bare name of 9. An ancestor missing
  // from the cache is left out of the trail.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (const CategoryRecord* ancestor = find_category(albums, path[i])) {
      std::string link = pattern;
      fill_text(&link, "{$cat_id}", path[i], TextContext::kAttribute);
      fill_text(&link, "{$name}", ancestor->name, TextContext::kHtml);
      text += link + " / ";
    }
    if (path[i] == key) break;
  }
  // Escaped by hand, because the finished trail contains links and goes in through fill_markup,
  // which takes no text context.
  text += escape_for(album.name, TextContext::kHtml);
  *out = snippet("cat_titlename1");
  fill_markup(out, "{$titlename}", text);
  return 0;
}

int AdminPageParts::render_album_list_page(PageRequest request, std::string info,
                                           std::string* page) {
  page->clear();
  std::string parent;
  get_query_param("parent_id=", &parent, request.query, 0);
  // Only an album id goes back into the form addresses; anything else
  // lists the top level.
  int64_t parent_id = 0;
  if (!parent.empty() && !parse_decimal(parent, INT64_MAX, &parent_id))
    parent = std::string(1, '0');
  // An empty parent and "0" select the same list; the form addresses still receive whichever of
  // the two it was.
  const bool top_level = parent.empty() || parent == "0";

  std::string title;
  if (top_level) {
    title = snippet("cat_titlename");
  } else {
    build_album_title_links(parent, "", &title);
  }
  load_template(kAdminCatListTemplate, page);
  fill_markup_all(page, "{$parentid}", parent);
  fill_markup(page, "{$titlename}", title);
  fill_markup(page, "{$cat_list_infos}", info);

  // The album cache holds the same tree with its sums; every change of the
  // albums empties it.
  const std::vector<CategoryRecord> all = gallery_state().cached_categories();
  std::vector<CategoryRecord> listed;
  if (top_level) {
    for (const CategoryRecord& album : all) {
      // A path that consists of the album's own id alone, such as "7" for album 7, marks the top
      // level.
      if (album.uppercats == album.id) listed.push_back(album);
    }
  } else {
    collect_subcategories(parent, all, &listed);
  }

  std::string rows;
  int order = 0;
  for (const CategoryRecord& album : listed) {
    // Order values run 10, 20, 30 by place in the list drawn, not by a stored rank.
    order += 10;
    std::string row = snippet("categoryUl_li");
    fill_text(&row, "{$parent_id}", album.id, TextContext::kAttribute);
    fill_text_all(&row, "{$id}", album.id, TextContext::kAttribute);
    fill_text(&row, "{$name}", album.name, TextContext::kHtml);
    fill_markup(&row, "{$orderVal}", std::to_string(order));
    // The three counts are read from the cached record, so drawing a row needs no query of its
    // own.
    fill_markup(&row, "{$photo}", count_text(album.image_count, "str_photo", "str_photos"));
    fill_markup(&row, "{$sub_photo}",
                count_text(album.subalbum_image_count, "str_photo", "str_photos"));
    fill_markup(&row, "{$sub_album}",
                count_text(album.subalbum_count, "str_sub_album", "str_sub_albums"));
    rows += row;
  }
  // An empty list says what to do.
  if (rows.empty()) rows = snippet(top_level ? "cat_list_empty" : "sub_albums_empty");
  // The rows go in after the other page markers are filled, so album names in them are not
  // searched for those markers.
  fill_markup(page, "{$categoryUl}", rows);
  return 0;
}

}  // namespace gallery
