/*
 * Appends dated lines to a log file whose path is shared by the whole process. A write takes a
 * copy of the path, formats the line before any file lock is held, then opens, locks, appends and
 * closes the file for that one line. A mutex guards the path and a second one the writing, and the
 * two are never held together.
 */
#include "base/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/durable_file.h"

namespace gallery {
namespace {

struct LogPath {
  std::mutex mutex;
  std::string path;
};

LogPath& log_path() {
  static LogPath instance;
  return instance;
}

// Serialises this process's writers; flock does the same between processes.
std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

int lock_file(int fd) {
  int rc;
  // A signal can interrupt the wait for the lock, which is then simply taken up again.
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

void set_log_file_path(const std::string& path) {
  LogPath& state = log_path();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.path = path;
}

std::string log_file_path() {
  LogPath& state = log_path();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.path;
}

std::string format_log_line(const std::tm& local_time, std::string_view message) {
  char stamp[64];
  // The tm fields count months from 0 and years from 1900: tm_mon 0, tm_mday 5, tm_year 124 starts
  // the line with "1/5/2024".
  int n = snprintf(
      stamp, sizeof(stamp), "%u/%u/%04u %02u:%02u:%02u ",
      static_cast<unsigned>(local_time.tm_mon + 1), static_cast<unsigned>(local_time.tm_mday),
      static_cast<unsigned>(local_time.tm_year + 1900), static_cast<unsigned>(local_time.tm_hour),
      static_cast<unsigned>(local_time.tm_min), static_cast<unsigned>(local_time.tm_sec));
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, which can exceed what the buffer holds.
  if (static_cast<size_t>(n) >= sizeof(stamp)) n = sizeof(stamp) - 1;
  const size_t nul = message.find('\0');
  if (nul != std::string_view::npos) message = message.substr(0, nul);
  std::string line;
  line.reserve(static_cast<size_t>(n) + message.size() + 2);
  line.append(stamp, static_cast<size_t>(n));
  line.append(message);
  line.append("\r\n");
  return line;
}

void write_log_line(std::string_view message) noexcept {
  try {
    const std::string path = log_file_path();
    if (path.empty()) return;

    const time_t now = time(nullptr);
    std::tm local_time{};
    if (localtime_r(&now, &local_time) == nullptr) return;
    const std::string line = format_log_line(local_time, message);

    std::lock_guard<std::mutex> guard(write_mutex());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (lock_file(fd) == 0) {
      struct stat st;
      // The size is read only under the lock, since another process may have added to the file or
      // emptied it while this one waited.
      if (fstat(fd, &st) == 0) {
        bool ready = true;
        // If emptying fails, the line is dropped, so the file does not grow past the limit.
        if (st.st_size >= kLogFileSizeLimit) ready = ftruncate(fd, 0) == 0;
        // The file is not opened in append mode, so the end must be sought after locking and after
        // any truncation.
        if (ready && lseek(fd, 0, SEEK_END) >= 0)
          (void)platform::write_all(fd, line.data(), line.size());
      }
    }
    close(fd);  // also releases the flock
  } catch (...) {
    // A lost log line must never disturb the request that wrote it.
  }
}

}  // namespace gallery
