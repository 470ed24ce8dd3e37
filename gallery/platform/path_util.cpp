/*
 * Joins and splits path text without touching the file system, so "..", links and inner slashes
 * stay as written.
 */
#include "platform/path_util.h"

namespace gallery::platform {

std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  // Backing over all trailing slashes leaves an empty prefix for "/", so "/" and "/x" join as
  // "/x".
  size_t end = a.size();
  while (end > 0 && a[end - 1] == '/') --end;
  size_t start = 0;
  while (start < b.size() && b[start] == '/') ++start;
  std::string joined;
  joined.reserve(end + 1 + (b.size() - start));
  joined.append(a.substr(0, end));
  joined.push_back('/');
  joined.append(b.substr(start));
  return joined;
}

PathParts split_path(std::string_view path) {
  PathParts parts;
  size_t slash = path.rfind('/');
  size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  parts.directory.assign(path.substr(0, name_start));
  std::string_view last = path.substr(name_start);
  // Searching the last component alone keeps a folder's dot from counting: "v1.2/readme" has no
  // extension.
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name.assign(last);
  } else {
    parts.name.assign(last.substr(0, dot));
    parts.extension.assign(last.substr(dot));
  }
  return parts;
}

}  // namespace gallery::platform
