/*
 * Checks posted ids against a set of numbers built from the cached categories. The set is rebuilt
 * for each call that needs it and kept nowhere, so an answer reflects the cache at that moment.
 * Both checks parse first, so malformed text fails before the set is built.
 */
#include "admin/catalog/known_albums.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "core/gallery_state.h"
#include "storage/id_list.h"
#include "storage/records.h"

namespace gallery {
namespace {

std::unordered_set<int64_t> album_ids() {
  std::unordered_set<int64_t> ids;
  for (const CategoryRecord& album : gallery_state().cached_categories()) {
    int64_t id = 0;
    if (parse_id(album.id, &id)) ids.insert(id);
  }
  return ids;
}

}  // namespace

bool names_album(std::string_view id_text) {
  int64_t id = 0;
  return parse_id(id_text, &id) && album_ids().count(id) == 1;
}

bool names_albums(std::string_view comma_ids) {
  std::unordered_set<int64_t> known;
  bool loaded = false;
  size_t start = 0;
  while (start <= comma_ids.size()) {
    size_t end = comma_ids.find(',', start);
    if (end == std::string_view::npos) end = comma_ids.size();
    const std::string_view element = comma_ids.substr(start, end - start);
    // After the last element this becomes size + 1, which ends the loop.
    start = end + 1;
    if (element.empty()) continue;
    int64_t id = 0;
    if (!parse_id(element, &id)) return false;
    if (!loaded) {
      known = album_ids();
      loaded = true;
    }
    if (known.count(id) == 0) return false;
  }
  return true;
}

}  // namespace gallery
