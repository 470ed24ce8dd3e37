// A file system layer over the default one that watches the write-ahead logs
// of the databases opened through it: it counts their writes and flushes, and
// fails them while a test says so. For tests of what a commit hands down to
// the log file; every other file, and every other call, passes straight on.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace gallery_test {

inline constexpr char kLogProbeVfsName[] = "log-probe";

// What the layer saw of the logs, and what it does to them, for every
// connection over it in the process (any thread). Counts only grow: a test
// compares them before and after what it checks.
struct LogProbe {
  std::atomic<int> writes{0};  // writes that reached a log file
  std::atomic<int> syncs{0};   // flushes of a log file that were asked for
  // While set, a log's write answers SQLITE_IOERR_WRITE without writing,
  // and its flush SQLITE_IOERR_FSYNC without flushing.
  std::atomic<bool> fail_writes{false};
  std::atomic<bool> fail_syncs{false};
};

// Registers the layer as kLogProbeVfsName once per process (not as the
// default file system) and returns it, there for the process's life;
// nullptr when the engine refused it.
sqlite3_vfs* register_log_probe_vfs();

LogProbe& log_probe();

}  // namespace gallery_test
