// The library's exports (bin/libgallery.so) and the pointer types their
// callers look them up as, kept in one header so that the library, the host
// and the tests cannot drift apart. Every other symbol of the library is
// hidden (exports.map). Buffers handed back are blocks from calloc/malloc
// that the caller releases with free().
#ifndef GALLERY_ENTRY_EXPORTS_H_
#define GALLERY_ENTRY_EXPORTS_H_

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GALLERY_EXPORT __attribute__((visibility("default")))

// Opens the gallery named "public" or "private" and makes it the current one.
GALLERY_EXPORT long select_gallery(const char* name);
// The host's last call: closes the database, folding its journal in. Returns 0.
GALLERY_EXPORT long close_gallery(void);
// Answers a GET of `url` (http://<pseudo host><target>): 0 with *out_body and
// *out_type set, or 1 when the library declines the request.
GALLERY_EXPORT long mygetfunc(const char* url, const char* caller_tag, char** out_body,
                              char** out_type);
// Answers a POST of `url` with its form `body`, or with the path of the
// uploaded file in `file_path`; the result is the page's own code.
GALLERY_EXPORT long mypostfunc(const char* url, const char* body, const wchar_t* file_path,
                               char** out_body, char** out_type);
// Part of a private media file (its path below data/private/): the plain
// bytes [offset, offset + length), cut at the end of the file and to 1 MB,
// and the file's plain size; length 0 asks only for the size. 0 on success,
// a negative refusal code otherwise.
GALLERY_EXPORT long read_private_media_range(const char* path, uint64_t offset, uint64_t length,
                                             char** out_data, size_t* out_size,
                                             uint64_t* out_total);
// The plain bytes of one whole private media file; the same refusals.
GALLERY_EXPORT long read_private_media(const char* path, char** out_data, size_t* out_size);

typedef long (*select_gallery_fn)(const char* name);
typedef long (*close_gallery_fn)(void);
typedef long (*mygetfunc_fn)(const char* url, const char* caller_tag, char** out_body,
                             char** out_type);
typedef long (*mypostfunc_fn)(const char* url, const char* body, const wchar_t* file_path,
                              char** out_body, char** out_type);
typedef long (*read_private_media_range_fn)(const char* path, uint64_t offset, uint64_t length,
                                            char** out_data, size_t* out_size, uint64_t* out_total);
typedef long (*read_private_media_fn)(const char* path, char** out_data, size_t* out_size);

#ifdef __cplusplus
}
#endif

#endif  // GALLERY_ENTRY_EXPORTS_H_
