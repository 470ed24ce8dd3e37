// The library's exported entry points; every other symbol is hidden. Each
// export holds the request mutex for the whole call, except for the zip
// build's progress and cancel requests, which must answer while a build
// holds it.
#include "entry/exports.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/request_lock.h"
#include "core/first_reads.h"
#include "core/gallery_state.h"
#include "core/private_media.h"
#include "core/services.h"
#include "core/start_sweep.h"
#include "entry/request_entry.h"
#include "platform/local_buffer.h"
#include "site/content_reset.h"
#include "site/zip/zip_build.h"
#include "storage/database_connection.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

GALLERY_EXPORT long select_gallery(const char* name) {
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  return gallery::select_gallery_named(name);
}

// For the host, as its last call before it ends: closes the gallery database
// while everything the page codec needs is alive, folding the write-ahead
// journal into it. Waits for a request under way (imports, archive builds).
// Pages answered afterwards have no database. The run's log-out: the private
// gallery's archive of deciphered media goes with it. The host calls it once
// no request can come any more, so that the run ends here: a gallery whose
// media trees match its rows gets the note that spares the next start its
// walk (core/start_sweep.h). Returns 0.
GALLERY_EXPORT long close_gallery(void) {
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  gallery::remove_private_archive();
  gallery::stop_first_reads();
  gallery::image_db().set_handle(nullptr);
  gallery::gallery_db().set_handle(nullptr);
  gallery::database_connection().close();
  (void)gallery::write_clean_exit_markers();  // without one, the next start walks
  // What the pages kept of the gallery closed is no view of it any more.
  gallery::gallery_state().clear_gallery_caches();
  gallery::reset_after_content_change();
  return 0;
}

GALLERY_EXPORT long mygetfunc(const char* url, const char* caller_tag, char** out_body,
                              char** out_type) {
  long result = 1;
  if (gallery::answer_get_without_lock(url, out_body, out_type, &result)) return result;
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  return gallery::answer_get(url, caller_tag, out_body, out_type);
}

GALLERY_EXPORT long mypostfunc(const char* url, const char* body, const wchar_t* file_path,
                               char** out_body, char** out_type) {
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  return gallery::answer_post(url, body, file_path, out_body, out_type);
}

// For the host: part of a private media file, the plain bytes
// [offset, offset + length), cut at the end of the file and to 1 MB
// (kMaxPrivateMediaRead), and the file's plain size. The bytes are
// deciphered straight into the block handed over, which the host frees;
// `length` 0 asks only for the size, and then *out_data is null. 0 on
// success; a negative code when nobody is logged in, the path leaves the
// private media trees, or the file cannot be deciphered. The request mutex
// is held for this one read only, so a video streamed read by read leaves
// the pages free in between.
GALLERY_EXPORT long read_private_media_range(const char* path, uint64_t offset, uint64_t length,
                                             char** out_data, size_t* out_size,
                                             uint64_t* out_total) {
  if (!path || !out_data || !out_size || !out_total)
    return static_cast<long>(gallery::PrivateMediaResult::kPrivateMediaBadPath);
  *out_data = nullptr;
  *out_size = 0;
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  char* block = nullptr;
  size_t size = 0;
  uint64_t total = 0;
  gallery::PrivateMediaResult rc = gallery::read_private_media_range(
      path, offset, length,
      [&block, &size](size_t wanted) -> unsigned char* {
        if (wanted == 0) return nullptr;
        // Not zero-filled: every byte is written by the read.
        block = static_cast<char*>(malloc(wanted));
        size = block ? wanted : 0;
        return reinterpret_cast<unsigned char*>(block);
      },
      &total);
  if (rc != gallery::PrivateMediaResult::kPrivateMediaOk) {
    free(block);
    return static_cast<long>(rc);
  }
  *out_data = block;
  *out_size = size;
  *out_total = total;
  return 0;
}

// For the host: the plain bytes of one whole private media file, in a
// buffer the host frees; the same refusals as above. The host streams media
// with the range reader; this one remains for callers that want a small
// file at once.
GALLERY_EXPORT long read_private_media(const char* path, char** out_data, size_t* out_size) {
  if (!path || !out_data || !out_size)
    return static_cast<long>(gallery::PrivateMediaResult::kPrivateMediaBadPath);
  std::lock_guard<gallery::RequestMutex> guard(gallery::request_mutex());
  std::string plain;
  gallery::PrivateMediaResult rc = gallery::read_private_media_bytes(path, &plain);
  if (rc != gallery::PrivateMediaResult::kPrivateMediaOk) return static_cast<long>(rc);
  char* block = gallery::platform::local_alloc_text(plain);
  if (!block) return static_cast<long>(gallery::PrivateMediaResult::kPrivateMediaUnreadable);
  *out_data = block;
  *out_size = plain.size();
  return 0;
}
