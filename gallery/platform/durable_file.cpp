#include "platform/durable_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/left_for_sweep.h"

namespace gallery::platform {
namespace {

std::atomic<bool> g_flush{true};

int flush(int fd) {
  if (!g_flush.load(std::memory_order_relaxed)) return 0;
  return fsync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int error_or_eio() { return errno != 0 ? errno : EIO; }

thread_local FlushBatch* t_batch = nullptr;  // the batch open on this thread

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// `temp` becomes `target`, which must not exist yet.
int rename_new(const std::string& temp, const std::string& target) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return error_or_eio();
  // A file system without the flag: a second link, then the temporary goes.
  if (link(temp.c_str(), target.c_str()) != 0) return error_or_eio();
  remove_or_note(temp.c_str());
  return 0;
}

// `temp` becomes `target`, replacing it or (`replace` false) only when
// there is none yet. 0 or errno.
int rename_into(const std::string& temp, const std::string& target, bool replace) {
  if (!replace) return rename_new(temp, target);
  return rename(temp.c_str(), target.c_str()) == 0 ? 0 : error_or_eio();
}

}  // namespace

void set_flushes_for_benchmarks(bool flush) { g_flush = flush; }

std::string write_error_text(int error) {
  if (error == ENOSPC || error == EDQUOT) return "The disk is full.";
  return strerror(error);
}

int write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return error_or_eio();
    if (put == 0) return EIO;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

int sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error_or_eio();
  const int rc = flush(fd);
  close(fd);
  return rc;
}

int rename_durably(const std::string& from, const std::string& to, bool replace) {
  if (const int rc = rename_into(from, to, replace); rc != 0) return rc;
  const std::string to_folder = folder_of(to);
  const std::string from_folder = folder_of(from);
  if (const int rc = sync_folder(to_folder); rc != 0) return rc;
  return from_folder == to_folder ? 0 : sync_folder(from_folder);
}

FlushBatch::FlushBatch() : outer_(t_batch) { t_batch = this; }

FlushBatch::~FlushBatch() { (void)finish(); }

void FlushBatch::add(int fd, const std::string& folder) {
  fds_.push_back(fd);
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
    folders_.push_back(folder);
}

int FlushBatch::finish() {
  if (!open_) return 0;
  open_ = false;
  t_batch = outer_;
  int rc = 0;
  // The first flush journals what all of them changed; the others then
  // find their part on the disk already.
  for (int fd : fds_) {
    const int flushed = flush(fd);
    if (rc == 0) rc = flushed;
    close(fd);
  }
  for (const std::string& folder : folders_) {
    const int synced = sync_folder(folder);
    if (rc == 0) rc = synced;
  }
  fds_.clear();
  folders_.clear();
  return rc;
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) remove_or_note(temp_.c_str());
  temp_.clear();
}

int FileReplacement::open(const std::string& target, mode_t mode, std::string_view pattern) {
  discard();
  error_ = 0;
  target_ = target;
  const std::string folder = folder_of(target);
  std::string temp = (folder == "/" ? folder : folder + "/") + std::string(pattern);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return error_ = error_or_eio();
  fd_ = fd;
  temp_ = std::move(temp);
  if (fchmod(fd_, mode) != 0) {
    error_ = error_or_eio();
    discard();
  }
  return error_;
}

int FileReplacement::write(const void* data, size_t size) {
  if (fd_ < 0 && error_ == 0) error_ = EBADF;
  if (error_ == 0) error_ = write_all(fd_, data, size);
  return error_;
}

int FileReplacement::commit(bool replace) {
  if (fd_ < 0 && error_ == 0) error_ = EBADF;
  FlushBatch* batch = t_batch;
  if (error_ == 0 && batch != nullptr) {
    // Written out now, flushed with the batch's other files.
    (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    const int renamed = rename_into(temp_, target_, replace);
    if (renamed == 0) {
      batch->add(fd_, folder_of(target_));
      fd_ = -1;
      temp_.clear();
      return 0;
    }
    error_ = renamed;
  }
  if (error_ == 0) error_ = flush(fd_);
  if (fd_ >= 0) {
    if (close(fd_) != 0 && error_ == 0) error_ = error_or_eio();
    fd_ = -1;
  }
  if (error_ == 0) {
    const int renamed = rename_into(temp_, target_, replace);
    if (renamed != 0) {
      error_ = renamed;
    } else {
      temp_.clear();  // the name is the target's now
      // The new name is in place; a failed flush of the folder leaves it
      // there but says the file may not survive a power cut.
      error_ = sync_folder(folder_of(target_));
    }
  }
  if (error_ != 0) discard();
  return error_;
}

int replace_file_durably(const std::string& target, std::string_view bytes, mode_t mode,
                         std::string_view pattern) {
  FileReplacement file;
  if (const int rc = file.open(target, mode, pattern); rc != 0) return rc;
  if (const int rc = file.write(bytes.data(), bytes.size()); rc != 0) return rc;
  return file.commit();
}

}  // namespace gallery::platform
