// Commits that leave the flush of the write-ahead log to their caller, so
// that the flush, the slow part of a commit, can wait until the request
// mutex is let go of: several requests' flushes then run side by side (the
// file system journals them together) rather than one after another under
// the mutex. A commit that is not yet flushed survives the death of the
// process but maybe not a power cut; in write-ahead mode the database stays
// whole either way (the engine flushes the log before every checkpoint), so
// only the commits themselves may be lost until the flush.
#pragma once

#include <sqlite3.h>

#include <string>

namespace gallery {

// Threads: made and destroyed under the request mutex, around the commits.
class DeferredLogFlush {
 public:
  // In write-ahead mode, lets the commits on `db` skip their flush until
  // this object is destroyed; in any other mode (where a commit without its
  // flush could leave the file torn) it changes nothing.
  explicit DeferredLogFlush(sqlite3* db);
  ~DeferredLogFlush();  // restores the former setting
  DeferredLogFlush(const DeferredLogFlush&) = delete;
  DeferredLogFlush& operator=(const DeferredLogFlush&) = delete;

  // The log that the commits wrote to without flushing it, "" when they
  // flushed it themselves.
  const std::string& log_path() const { return log_path_; }

 private:
  sqlite3* db_ = nullptr;
  int former_ = -1;  // the former "synchronous" level, -1 when unchanged
  std::string log_path_;
};

// Flushes the write-ahead log `log_path` (and its folder, which holds a log
// made since the last flush), so that every commit written to it is on the
// disk. Needs no lock: any thread, without the request mutex. A log that
// is gone was folded into the database, flushed, before it was removed.
// 0 (also for "") or the errno of the failed flush.
[[nodiscard]] int flush_write_ahead_log(const std::string& log_path);

}  // namespace gallery
