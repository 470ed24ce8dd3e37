// The library's exported entry points; every other symbol is hidden. Each
// export holds the request mutex for the whole call.
#include <mutex>

#include "core/request_entry.h"
#include "core/request_lock.h"

#define GALLERY_EXPORT extern "C" __attribute__((visibility("default")))

GALLERY_EXPORT long select_gallery(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::select_gallery_named(name);
}

GALLERY_EXPORT long mygetfunc(const char* url, const char* caller_tag, char** out_body,
                              char** out_type) {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::answer_get(url, caller_tag, out_body, out_type);
}

GALLERY_EXPORT long mypostfunc(const char* url, const char* body, const wchar_t* file_path,
                               char** out_body, char** out_type) {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::answer_post(url, body, file_path, out_body, out_type);
}
