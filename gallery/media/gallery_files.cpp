#include "media/gallery_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_cipher.h"
#include "core/gallery_state.h"

namespace gallery {
namespace {

bool write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// Writes `bytes` to a temporary file beside `target` and renames it over
// the target. Mode 0600 in the private gallery, else 0644.
int replace_file(const std::string& target, std::string_view bytes) {
  const size_t slash = target.rfind('/');
  std::string temp =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".tmp-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  bool ok = is_private_gallery() || fchmod(fd, 0644) == 0;
  ok = ok && write_all(fd, bytes.data(), bytes.size());
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), target.c_str()) == 0) return 0;
  unlink(temp.c_str());
  return -1;
}

int64_t file_size(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

// `temp` becomes `target`, which must not exist yet.
bool rename_new(const std::string& temp, const std::string& target) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link, then the temporary goes.
  if (link(temp.c_str(), target.c_str()) != 0) return false;
  unlink(temp.c_str());
  return true;
}

// Copies in chunks into a new file beside the target, renamed to the target
// (which must not exist) once complete, so that a copy cut short never
// stands under a stored name. The number of bytes copied must be the
// source's size when it was opened.
int copy_new_file(const std::string& source, const std::string& target) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  struct stat status;
  if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode) || file_size(target) >= 0) {
    close(in);
    return -1;
  }
  const size_t slash = target.rfind('/');
  std::string temp =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".tmp-XXXXXX";
  int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return -1;
  }
  bool ok = fchmod(out, 0644) == 0;
  int64_t copied = 0;
  static constexpr size_t kChunk = 1 << 20;
  std::string buffer(kChunk, '\0');
  while (ok) {
    ssize_t got = read(in, buffer.data(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = write_all(out, buffer.data(), static_cast<size_t>(got));
    copied += got;
  }
  close(in);
  ok = close(out) == 0 && ok && copied == status.st_size;
  if (ok && rename_new(temp, target)) return 0;
  unlink(temp.c_str());
  return -1;
}

}  // namespace

bool is_private_gallery() { return gallery_state().gallery == "private"; }

std::string gallery_file_name(const std::string& plain_path) {
  return is_private_gallery() ? plain_path + ".krf" : plain_path;
}

int write_gallery_file(const std::string& plain_path, std::string_view bytes) {
  if (!is_private_gallery()) return replace_file(plain_path, bytes);
  std::string enciphered;
  if (file_cipher().encrypt_bytes(bytes, &enciphered) != FileCipherResult::kFileCipherOk) return -1;
  return replace_file(plain_path + ".krf", enciphered);
}

int store_media_file(const std::string& source, const std::string& plain_path) {
  if (!is_private_gallery()) return copy_new_file(source, plain_path);
  const std::string target = plain_path + ".krf";
  if (file_size(target) >= 0) return -1;  // stored names are never reused
  const int64_t plain_size = file_size(source);
  if (plain_size < 0 ||
      file_cipher().encrypt_file(source, target) != FileCipherResult::kFileCipherOk)
    return -1;
  // A .krf file is its 8-byte header and the plain bytes padded to blocks.
  const int64_t expected = 8 + (plain_size + 7) / 8 * 8;
  if (file_size(target) == expected) return 0;
  unlink(target.c_str());
  return -1;
}

int read_gallery_file(const std::string& plain_path, std::string* bytes) {
  if (!is_private_gallery()) return read_whole_file(plain_path, bytes);
  std::string enciphered;
  if (read_whole_file(plain_path + ".krf", &enciphered) != 0) return -1;
  return file_cipher().decrypt_bytes(enciphered, bytes) == FileCipherResult::kFileCipherOk ? 0 : -1;
}

void remove_gallery_file(const std::string& plain_path) {
  unlink(gallery_file_name(plain_path).c_str());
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
