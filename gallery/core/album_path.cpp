/*
 * Builds an album's full name by scanning the whole album list once for each id of its path.
 */
#include "core/album_path.h"

#include "base/string_util.h"

namespace gallery {

int uppercats_to_path(std::string uppercats, const std::vector<CategoryRecord>& albums,
                      std::string* out) {
  std::vector<std::string> ids;
  split_string(",", true, "", &ids, uppercats);
  std::string path;
  for (std::string& id : ids) {
    trim_chars(" ", &id);
    for (const CategoryRecord& album : albums) {
      if (album.id == id) path += album.name + "/";
    }
  }
  // Every name was added with a slash after it.
  trim_right_chars("/", &path);
  *out = path;
  return 0;
}

}  // namespace gallery
