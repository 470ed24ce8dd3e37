// The library's exported entry points; every other symbol is hidden. Each
// export holds the request mutex for the whole call, except for the zip
// build's progress and cancel requests, which must answer while a build
// holds it.
#include <cstddef>
#include <mutex>
#include <string>

#include "core/private_media.h"
#include "core/services.h"
#include "entry/request_entry.h"
#include "entry/request_lock.h"
#include "platform/local_buffer.h"
#include "storage/database_connection.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

#define GALLERY_EXPORT extern "C" __attribute__((visibility("default")))

GALLERY_EXPORT long select_gallery(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::select_gallery_named(name);
}

// For the host, as its last call before it ends: closes the gallery database
// while everything the page codec needs is alive, folding the write-ahead
// journal into it. Waits for a request under way (imports, archive builds).
// Pages answered afterwards have no database. Returns 0.
GALLERY_EXPORT long close_gallery() {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  gallery::image_db().set_handle(nullptr);
  gallery::gallery_db().set_handle(nullptr);
  gallery::database_connection().close();
  return 0;
}

GALLERY_EXPORT long mygetfunc(const char* url, const char* caller_tag, char** out_body,
                              char** out_type) {
  long result = 1;
  if (gallery::answer_get_without_lock(url, out_body, out_type, &result)) return result;
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::answer_get(url, caller_tag, out_body, out_type);
}

GALLERY_EXPORT long mypostfunc(const char* url, const char* body, const wchar_t* file_path,
                               char** out_body, char** out_type) {
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  return gallery::answer_post(url, body, file_path, out_body, out_type);
}

// For the host: the plain bytes of one private media file, in a buffer the
// host frees. 0 on success; a negative code when nobody is logged in, the
// path leaves the private media trees, or the file cannot be deciphered.
// Part of a private media file: the plain bytes [offset, offset + length)
// (cut at the end), and the file's plain size. `length` 0 asks only for the
// size; then *out_data is null.
GALLERY_EXPORT long read_private_media_range(const char* path, uint64_t offset, uint64_t length,
                                             char** out_data, size_t* out_size,
                                             uint64_t* out_total) {
  if (!path || !out_data || !out_size || !out_total) return gallery::kPrivateMediaBadPath;
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  std::string plain;
  uint64_t total = 0;
  int rc = gallery::read_private_media_range(path, offset, length, &plain, &total);
  if (rc != gallery::kPrivateMediaOk) return rc;
  *out_data = nullptr;
  if (!plain.empty()) {
    char* block = gallery::platform::local_alloc_text(plain);
    if (!block) return gallery::kPrivateMediaUnreadable;
    *out_data = block;
  }
  *out_size = plain.size();
  *out_total = total;
  return 0;
}

GALLERY_EXPORT long read_private_media(const char* path, char** out_data, size_t* out_size) {
  if (!path || !out_data || !out_size) return gallery::kPrivateMediaBadPath;
  std::lock_guard<std::recursive_mutex> guard(gallery::request_mutex());
  std::string plain;
  int rc = gallery::read_private_media_bytes(path, &plain);
  if (rc != gallery::kPrivateMediaOk) return rc;
  char* block = gallery::platform::local_alloc_text(plain);
  if (!block) return gallery::kPrivateMediaUnreadable;
  *out_data = block;
  *out_size = plain.size();
  return 0;
}
