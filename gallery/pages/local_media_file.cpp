/*
 * Turns the path part of a media link into a file path and decides whether that file may be handed
 * out, judging first the path as written and then the file it resolves to.
 */
#include "pages/local_media_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/string_util.h"

namespace gallery {

std::string decode_local_path(std::string_view raw) {
  // The swap comes first: an encoded "%3E" is a real ">" of the name.
  std::string path(raw);
  std::replace(path.begin(), path.end(), '>', '#');
  url_decode(&path);
  return path;
}

bool has_media_extension(std::string_view path) {
  // Only the last segment is searched, so the dot in "/a.jpg/readme" does not count.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot));
  to_lower(&ext);
  for (const char* media : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".mp3", ".mp4"})
    if (ext == media) return true;
  return false;
}

bool is_local_media_file(const std::string& path) {
  if (path.empty() || path.front() != '/' || !has_media_extension(path)) return false;
  // Given a null buffer, realpath allocates its result, which must be freed; a path that does not
  // exist gives null.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  std::string real(resolved);
  free(resolved);
  struct stat st;
  return has_media_extension(real) && stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace gallery
