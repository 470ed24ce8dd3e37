// Plain bytes of the private gallery's enciphered media, for the host, which
// serves them to the browser. Only for a logged-in user, and only below the
// private gallery's media and thumbnail trees.
#pragma once

#include <cstdint>
#include <string>

namespace gallery {

enum PrivateMediaResult {
  kPrivateMediaOk = 0,
  kPrivateMediaNotLoggedIn = -1,  // not the private gallery, or nobody logged in
  kPrivateMediaBadPath = -2,      // outside "/_upload/" and "/_data/", or not a plain path
  kPrivateMediaUnreadable = -3,   // missing, unreadable, or not a well-formed .krf
};

// `path` names a file below data/private as the pages link it
// ("/_data/<folder>/<name>.jpg"); its stored form carries ".krf".
int read_private_media_bytes(const std::string& path, std::string* plain);

// The plain bytes [offset, offset + length) of the same file, read and
// deciphered block by block (a video's byte range costs what the range
// holds); *total is its plain size. A range past the end is cut there, so
// `length` 0 asks only for the size.
int read_private_media_range(const std::string& path, uint64_t offset, uint64_t length,
                             std::string* plain, uint64_t* total);

// True for a relative media path that stays inside the two trees.
bool is_private_media_path(const std::string& path);

}  // namespace gallery
