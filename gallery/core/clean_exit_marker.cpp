#include "core/clean_exit_marker.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/path_util.h"

namespace gallery {
namespace {

constexpr char kMarkerName[] = "media-in-step";
constexpr char kFormat[] = "media-in-step 1 ";
// A note is one short line; anything longer is not one of ours.
constexpr size_t kMostBytes = 256;

std::string time_text(const timespec& at) {
  return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec);
}

// The note's text, or "" when it is missing, too long or unreadable.
std::string read_marker(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  std::string text(kMostBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got > kMostBytes) return "";
  text.resize(got);
  return text;
}

// Flushes the whole file system that holds `folder` (when it exists).
int flush_file_system_of(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  const int rc = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return rc;
}

}  // namespace

std::string clean_exit_marker_path(const std::string& gallery_folder) {
  return platform::join_path(platform::join_path(gallery_folder, "temp"), kMarkerName);
}

std::string database_file_version(const std::string& database_path) {
  struct stat log {};
  if (stat((database_path + "-wal").c_str(), &log) == 0 && log.st_size != 0) return "";
  struct stat file {};
  if (stat(database_path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return "";
  return std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " +
         std::to_string(file.st_size) + " " + time_text(file.st_mtim) + " " +
         time_text(file.st_ctim);
}

bool take_clean_exit_marker(const std::string& gallery_folder, const std::string& database_path) {
  const std::string path = clean_exit_marker_path(gallery_folder);
  const std::string text = read_marker(path);
  if (unlink(path.c_str()) != 0) return false;  // none, or one that would outlive this run
  // Gone from the disk before anything of this run writes: a run killed
  // later must not find it at its next start.
  if (platform::sync_folder(platform::join_path(gallery_folder, "temp")) != 0) return false;
  const std::string version = database_file_version(database_path);
  return !version.empty() && text == kFormat + version + "\n";
}

int write_clean_exit_marker(const std::string& gallery_folder, const std::string& database_path) {
  const std::string version = database_file_version(database_path);
  if (version.empty()) return ENOENT;
  for (const char* folder : {"", "/_upload", "/_data"})
    if (int rc = flush_file_system_of(gallery_folder + folder); rc != 0) return rc;
  return platform::replace_file_durably(clean_exit_marker_path(gallery_folder),
                                        kFormat + version + "\n", 0600);
}

}  // namespace gallery
