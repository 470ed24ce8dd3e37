/*
 * Turns a file or folder argument into the viewer page's address, with the real path escaped in
 * its query. A folder is replaced by its first media file, chosen by the same rule that decides
 * which local files may be served. with_sign_in can then put a token into such an address.
 */
#include "viewer_target.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/json_writer.h"
#include "base/string_util.h"
#include "static_files.h"

namespace gallery::host {
namespace {

// Escapes each component alone so that the slashes stay: "/a b/c" becomes "/a%20b/c". The loop
// also runs at the very end of the path, where a trailing slash leaves an empty component.
std::string encode_path(const std::string& path) {
  std::string out;
  size_t done = 0;
  while (done <= path.size()) {
    size_t slash = path.find('/', done);
    if (slash == std::string::npos) slash = path.size();
    out += escape_url_component(std::string_view(path).substr(done, slash - done));
    if (slash < path.size()) out.push_back('/');
    done = slash + 1;
  }
  return out;
}

// The folder's first media file by name, "" when it has none.
std::string first_media_file(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // A name that valid_utf8 would alter is skipped, as the altered text would no longer name the
    // file.
    if (!has_media_extension(name) || valid_utf8(name) != name) continue;
    std::string real;
    if (resolve_local_media(folder + "/" + name, &real) == FileRule::kFileOk) names.push_back(name);
  }
  closedir(dir);
  if (names.empty()) return {};
  // Plain byte order, so "Z.jpg" comes before "a.jpg".
  return *std::min_element(names.begin(), names.end());
}

}  // namespace

std::string viewer_target(const std::string& argument, std::string* error) {
  std::string path = real_path(argument);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    *error = argument + ": " + strerror(errno);
    return {};
  }
  if (S_ISDIR(st.st_mode)) {
    std::string first = first_media_file(path);
    // A folder without media opens empty.
    path = (path == "/" ? path : path + "/") + first;
  } else if (!S_ISREG(st.st_mode)) {
    *error = argument + ": neither a file nor a folder";
    return {};
  }
  return "/viewer.html?path=" + encode_path(path);
}

// The token goes ahead of any existing query: "/v?path=x" with "t=1" becomes "/v?t=1&path=x".
std::string with_sign_in(const std::string& target, const std::string& token_param) {
  size_t mark = target.find('?');
  if (mark == std::string::npos) return target + "?" + token_param;
  return target.substr(0, mark + 1) + token_param + "&" + target.substr(mark + 1);
}

}  // namespace gallery::host
