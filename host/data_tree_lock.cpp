#include "data_tree_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace gallery::host {

DataTreeLock::~DataTreeLock() {
  if (fd_ >= 0) close(fd_);
}

std::string data_tree_lock_path(const std::string& root) { return root + "/data/moorview.lock"; }

DataTreeLockResult DataTreeLock::acquire(const std::string& root) {
  if (fd_ >= 0) return DataTreeLockResult::kLocked;
  // Close-on-exec: a worker this host starts must not keep the lock alive.
  const int fd = open(data_tree_lock_path(root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return DataTreeLockResult::kLockFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? DataTreeLockResult::kHeldElsewhere
                                : DataTreeLockResult::kLockFailed;
  }
  fd_ = fd;
  // A port left by a process that is gone names no host of this tree; a
  // file that cannot be emptied is given up, lock and all.
  if (ftruncate(fd_, 0) != 0) {
    close(fd_);
    fd_ = -1;
    return DataTreeLockResult::kLockFailed;
  }
  return DataTreeLockResult::kLocked;
}

int DataTreeLock::record_port(int port) {
  if (fd_ < 0) return EBADF;
  char text[48];
  const int size = snprintf(text, sizeof text, "%ld %d\n", static_cast<long>(getpid()), port);
  if (ftruncate(fd_, 0) != 0) return errno;
  if (pwrite(fd_, text, static_cast<size_t>(size), 0) != size) return errno != 0 ? errno : EIO;
  return 0;
}

int locked_data_tree_port(const std::string& root) {
  const int fd = open(data_tree_lock_path(root).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // Held only while a lock of its own cannot be had (a shared lock is
  // refused while the holder's exclusive one stands).
  int port = 0;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    char text[48] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    long pid = 0;
    if (got > 0 && sscanf(text, "%ld %d", &pid, &port) != 2) port = 0;
    if (port < 0 || port > 65535) port = 0;
  }
  close(fd);
  return port;
}

}  // namespace gallery::host
