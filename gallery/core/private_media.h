// Plain bytes of the private gallery's enciphered media, for the host, which
// serves them to the browser. Only for a logged-in user, and only below the
// private gallery's media and thumbnail trees.
#pragma once

#include <cstdint>
#include <string>

#include "core/file_cipher.h"

namespace gallery {

enum class PrivateMediaResult {
  kPrivateMediaOk = 0,
  kPrivateMediaNotLoggedIn = -1,  // not the private gallery, or nobody logged in
  kPrivateMediaBadPath = -2,      // outside "/_upload/" and "/_data/", or not a plain path
  kPrivateMediaUnreadable = -3,   // missing, unreadable, or not a well-formed .krf
};

// `path` names a file below data/private as the pages link it
// ("/_data/<folder>/<name>.jpg"); its stored form carries ".krf".
[[nodiscard]] PrivateMediaResult read_private_media_bytes(const std::string& path,
                                                          std::string* plain);

// The most plain bytes one range read deciphers: the host streams a video in
// reads of this size or less, so that one read holds the request mutex for
// a few milliseconds at most (the cipher does about 120 MB/s).
inline constexpr uint64_t kMaxPrivateMediaRead = 1 << 20;

// The plain bytes [offset, offset + length) of the same file, read and
// deciphered block by block straight into the memory `place` gives (a
// video's byte range costs what the range holds); *total is its plain size.
// The range is cut at the end of the file and to kMaxPrivateMediaRead
// bytes, so `length` 0 asks only for the size.
[[nodiscard]] PrivateMediaResult read_private_media_range(const std::string& path, uint64_t offset,
                                                          uint64_t length,
                                                          const FileCipher::RangeTarget& place,
                                                          uint64_t* total);

// True for a relative media path that stays inside the two trees.
bool is_private_media_path(const std::string& path);

}  // namespace gallery
