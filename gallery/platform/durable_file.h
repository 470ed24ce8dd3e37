// The one way this program puts a file in place: written in full under a
// temporary name beside its target, flushed, renamed over the target, and
// then the folder flushed, so that after a crash or a power cut the target
// is either the old file or the whole new one, and a file reported as
// stored stays stored. Every result is 0 or the errno of the failed step,
// so that callers can name the cause (a full disk).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gallery::platform {

// Writes all `size` bytes to `fd`, through short writes and EINTR. 0 or errno.
[[nodiscard]] int write_all(int fd, const void* data, size_t size);

// Flushes the entries of `folder` (new, renamed or removed names). 0 or errno.
[[nodiscard]] int sync_folder(const std::string& folder);

// Renames `from` to `to` and flushes the folder of `to` (and of `from`
// when it is another). `replace` false: `to` must not exist yet. 0 or errno.
[[nodiscard]] int rename_durably(const std::string& from, const std::string& to,
                                 bool replace = true);

// The cause of a failed write as a user reads it: "The disk is full." for
// ENOSPC (and a full quota), else the system's text of `error`.
std::string write_error_text(int error);

// For the import benchmark alone: false leaves out every flush (file and
// folder), as files were written before, so that one run can time both.
void set_flushes_for_benchmarks(bool flush);

// The flushes of the files that one change puts in place, made together
// just before the change commits, so that the file system journals them
// once rather than once per file and folder. While a batch is open on a
// thread, FileReplacement::commit() there starts the file's write-out and
// renames it at once; finish() then flushes every file and each folder
// once. Until finish() returned 0 the files may not survive a crash, so
// nothing may name them yet (an import notes them for the start sweep).
class FlushBatch {
 public:
  FlushBatch();   // opens the batch on this thread; batches nest
  ~FlushBatch();  // finishes a batch not finished (the result is dropped)
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;

  // Flushes the batch's files, then their folders. 0 or the first errno.
  [[nodiscard]] int finish();

 private:
  friend class FileReplacement;
  void add(int fd, const std::string& folder);

  FlushBatch* outer_;
  std::vector<int> fds_;
  std::vector<std::string> folders_;
  bool open_ = true;
};

// A new file under a temporary name beside its target. The destructor
// removes the temporary unless commit() succeeded.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary in the folder of `target`, named by the mkstemp
  // `pattern` (ending in six "X"), with the permission bits `mode`. 0 or errno.
  [[nodiscard]] int open(const std::string& target, mode_t mode,
                         std::string_view pattern = ".tmp-XXXXXX");

  // Appends bytes to the temporary. 0 or errno; the first error sticks.
  [[nodiscard]] int write(const void* data, size_t size);

  // Flushes and closes the temporary, renames it to the target (which must
  // not exist when `replace` is false) and flushes the folder. 0 or errno;
  // on failure the temporary is gone and the target is untouched.
  [[nodiscard]] int commit(bool replace = true);

  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_; }

 private:
  void discard();

  int fd_ = -1;
  int error_ = 0;
  std::string target_;
  std::string temp_;
};

// `bytes` as the file `target` (replacing an earlier one), mode `mode`. 0 or errno.
[[nodiscard]] int replace_file_durably(const std::string& target, std::string_view bytes,
                                       mode_t mode, std::string_view pattern = ".tmp-XXXXXX");

}  // namespace gallery::platform
