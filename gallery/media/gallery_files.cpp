#include "media/gallery_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/start_sweep.h"
#include "platform/durable_file.h"
#include "platform/left_for_sweep.h"

namespace gallery {
namespace {

int64_t file_size(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

// Mode 0600 in the private gallery, else 0644.
mode_t gallery_file_mode() { return is_private_gallery() ? 0600 : 0644; }

// Copies in chunks into a new file beside the target, renamed to the target
// (which must not exist) once complete and on the disk, so that a copy cut
// short never stands under a stored name. The number of bytes copied must be
// the source's size when it was opened. 0 or errno.
int copy_new_file(const std::string& source, const std::string& target) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno != 0 ? errno : EIO;
  struct stat status;
  if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode) || file_size(target) >= 0) {
    close(in);
    return EEXIST;
  }
  platform::FileReplacement out;
  int rc = out.open(target, 0644, kTempFilePattern);
  int64_t copied = 0;
  static constexpr size_t kChunk = 1 << 20;
  std::string buffer(kChunk, '\0');
  while (rc == 0) {
    ssize_t got = read(in, buffer.data(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) rc = errno != 0 ? errno : EIO;
    if (got <= 0) break;
    rc = out.write(buffer.data(), static_cast<size_t>(got));
    copied += got;
  }
  close(in);
  if (rc == 0 && copied != status.st_size) rc = EIO;  // the source changed meanwhile
  return rc != 0 ? rc : out.commit(false);
}

// -1: not pinned; else 1 for the private gallery, 0 for the public one.
thread_local int t_pinned_private = -1;

}  // namespace

bool is_private_gallery() {
  if (t_pinned_private >= 0) return t_pinned_private == 1;
  return gallery_state().gallery == "private";
}

PinnedGallery::PinnedGallery() : previous_(t_pinned_private) {
  t_pinned_private = is_private_gallery() ? 1 : 0;
}

PinnedGallery::~PinnedGallery() { t_pinned_private = previous_; }

std::string gallery_file_name(const std::string& plain_path) {
  return is_private_gallery() ? plain_path + ".krf" : plain_path;
}

int write_gallery_file(const std::string& plain_path, std::string_view bytes) {
  if (!is_private_gallery())
    return platform::replace_file_durably(plain_path, bytes, gallery_file_mode(), kTempFilePattern);
  std::string enciphered;
  if (file_cipher().encrypt_bytes(bytes, &enciphered) != FileCipherResult::kFileCipherOk)
    return EINVAL;
  return platform::replace_file_durably(plain_path + ".krf", enciphered, gallery_file_mode(),
                                        kTempFilePattern);
}

int store_media_file(const std::string& source, const std::string& plain_path) {
  if (!is_private_gallery()) return copy_new_file(source, plain_path);
  const std::string target = plain_path + ".krf";
  if (file_size(target) >= 0) return EEXIST;  // stored names are never reused
  const int64_t plain_size = file_size(source);
  if (plain_size < 0) return ENOENT;
  int error = 0;
  if (file_cipher().encrypt_file(source, target, &error) != FileCipherResult::kFileCipherOk)
    return error != 0 ? error : EIO;
  // A .krf file is its 8-byte header and the plain bytes padded to blocks.
  const int64_t expected = 8 + (plain_size + 7) / 8 * 8;
  if (file_size(target) == expected) return 0;
  platform::remove_or_note(target.c_str());
  return EIO;
}

int read_gallery_file(const std::string& plain_path, std::string* bytes) {
  if (!is_private_gallery()) return read_whole_file(plain_path, bytes);
  std::string enciphered;
  if (read_whole_file(plain_path + ".krf", &enciphered) != 0) return -1;
  return file_cipher().decrypt_bytes(enciphered, bytes) == FileCipherResult::kFileCipherOk ? 0 : -1;
}

void remove_gallery_file(const std::string& plain_path) {
  platform::remove_or_note(gallery_file_name(plain_path).c_str());
}

int read_whole_file(const std::string& path, std::string* bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  std::string content;
  content.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return -1;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  *bytes = std::move(content);
  return 0;
}

}  // namespace gallery
