/*
 * Maps a page's media path to its .krf file below data/private and deciphers that file, whole or
 * by range. Both readers start with stored_private_file, which checks the gallery state, then the
 * path, and builds the file name only when both pass. The whole-file reader loads the enciphered
 * bytes into memory first, while the range reader hands the cipher just the file name. Failed
 * reads and failed deciphering both come back as kPrivateMediaUnreadable.
 */
#include "core/private_media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"

namespace gallery {
namespace {

bool read_whole_file(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out->size()) {
      ssize_t n = read(fd, out->data() + done, out->size() - done);
      // 0 here means the file shrank after fstat; failing keeps the unread, zero-filled tail of
      // *out from passing as file content.
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return ok;
}

// What both readers check first: a signed-in private gallery and a plain
// private path. Sets *stored to the encrypted file that holds the path.
PrivateMediaResult stored_private_file(const std::string& path, std::string* stored) {
  const GalleryState& state = gallery_state();
  // Tested before the path, so without a login every path gets the same answer.
  if (state.gallery != "private" || state.user.empty())
    return PrivateMediaResult::kPrivateMediaNotLoggedIn;
  if (!is_private_media_path(path)) return PrivateMediaResult::kPrivateMediaBadPath;
  *stored = platform::join_path(platform::root_folder(), "data/private" + path + ".krf");
  return PrivateMediaResult::kPrivateMediaOk;
}

}  // namespace

bool is_private_media_path(const std::string& path) {
  if (path.rfind("/_upload/", 0) != 0 && path.rfind("/_data/", 0) != 0) return false;
  // A NUL would end the name early at c_str(), dropping the ".krf" added behind it.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
  // Every segment must be a plain name: no "", "." or "..".
  size_t start = 1;
  // "<=" catches a trailing slash: "/_data/a/" has size 9, so the pass at start 9 sees an empty
  // segment and refuses it.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

PrivateMediaResult read_private_media_bytes(const std::string& path, std::string* plain) {
  std::string stored;
  const PrivateMediaResult found = stored_private_file(path, &stored);
  if (found != PrivateMediaResult::kPrivateMediaOk) return found;
  std::string krf;
  if (!read_whole_file(stored, &krf)) return PrivateMediaResult::kPrivateMediaUnreadable;
  return file_cipher().decrypt_bytes(krf, plain) == FileCipherResult::kFileCipherOk
             ? PrivateMediaResult::kPrivateMediaOk
             : PrivateMediaResult::kPrivateMediaUnreadable;
}

PrivateMediaResult read_private_media_range(const std::string& path, uint64_t offset,
                                            uint64_t length, const FileCipher::RangeTarget& place,
                                            uint64_t* total) {
  std::string stored;
  const PrivateMediaResult found = stored_private_file(path, &stored);
  if (found != PrivateMediaResult::kPrivateMediaOk) return found;
  // A longer request is shortened, not refused: 5 MB asked gives at most 1048576 bytes, so callers
  // must advance by what they received.
  length = std::min(length, kMaxPrivateMediaRead);
  return file_cipher().decrypt_file_range(stored, offset, length, place, total) ==
                 FileCipherResult::kFileCipherOk
             ? PrivateMediaResult::kPrivateMediaOk
             : PrivateMediaResult::kPrivateMediaUnreadable;
}

}  // namespace gallery
