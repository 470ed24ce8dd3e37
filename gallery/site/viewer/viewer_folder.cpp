/*
 * Turns the text of viewer URLs into local paths and back, and lists the media files of a folder.
 * Splitting and joining agree on the root, so a path with a "/" survives being taken apart and
 * rebuilt. The listing applies the path check twice, to the folder and to each joined file path.
 */
#include "site/viewer/viewer_folder.h"

#include <dirent.h>

#include <algorithm>
#include <climits>

#include "base/json_writer.h"
#include "base/string_util.h"
#include "pages/local_media_file.h"

namespace gallery {

std::string decode_viewer_path(std::string_view raw) { return decode_local_path(raw); }

bool is_viewer_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.size() > PATH_MAX) return false;
  for (char c : path) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would count as control
    // characters without this cast.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return valid_utf8(path) == path;
}

void split_viewer_path(std::string_view path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    folder->clear();
    name->clear();
    return;
  }
  folder->assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  name->assign(path.substr(slash + 1));
}

std::string join_viewer_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string local_file_url(std::string_view path) {
  std::string url = "./local_file?";
  size_t done = 0;
  // "<=" lets a trailing "/" end in one empty piece. "/a/b.jpg" is escaped as "", "a" and "b.jpg",
  // with each "/" put back unescaped between them.
  while (done <= path.size()) {
    size_t slash = path.find('/', done);
    if (slash == std::string_view::npos) slash = path.size();
    url += escape_url_component(path.substr(done, slash - done));
    if (slash < path.size()) url.push_back('/');
    done = slash + 1;
  }
  return url;
}

void list_viewer_folder(const std::string& folder, std::vector<std::string>* names) {
  if (!is_viewer_path(folder)) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !has_media_extension(name)) continue;
    const std::string path = join_viewer_path(folder, name);
    // The joined path is checked again because a folder within PATH_MAX can exceed it once the
    // name is added.
    if (!is_viewer_path(path) || !is_local_media_file(path)) continue;
    found.push_back(name);
  }
  closedir(dir);
  // readdir's order is the file system's; names sort as bytes (std::string
  // compares its chars as unsigned).
  std::sort(found.begin(), found.end());
  // Appends, so names already in the caller's vector stay in front, outside the sort.
  names->insert(names->end(), found.begin(), found.end());
}

}  // namespace gallery
