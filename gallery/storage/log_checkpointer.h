// Folds the request connection's write-ahead log into its database on a
// thread and a connection of its own, so that no commit pays for it. The
// engine would run the checkpoint inside the commit that takes the log past
// its limit, under the request mutex: tens of milliseconds that every
// request then waits for. Here that commit only wakes the thread.
//
// Durability is the engine's own: a checkpoint flushes the log before it
// writes any page into the database and flushes the database before the log
// may start again from its beginning, whichever connection runs it. The log
// stays bounded: should the thread fall behind (or fail to open its
// connection), a commit past kLogCheckpointBound frames folds the log in
// itself, as the engine would.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gallery {

// Frames in the log that wake the thread (the former automatic checkpoint).
inline constexpr int kLogCheckpointStart = 10000;
// Frames past which a commit checkpoints itself.
inline constexpr int kLogCheckpointBound = 3 * kLogCheckpointStart;

// Opens another connection to the database file (keyed as the first one);
// SQLITE_OK or the engine's error, *db null on failure.
using CheckpointConnectionOpener = std::function<int(const std::string& path, sqlite3** db)>;

// Threads: attach, detach and finish on the thread that owns the connection
// (under the request mutex); the commits call back on that thread too.
class LogCheckpointer {
 public:
  LogCheckpointer() = default;
  ~LogCheckpointer();  // detach()
  LogCheckpointer(const LogCheckpointer&) = delete;
  LogCheckpointer& operator=(const LogCheckpointer&) = delete;

  // Takes over the automatic checkpoints of `db` (in WAL mode), whose main
  // database file is `path`: from now on its commits tell this object how
  // long the log is. A connection attached before is let go of first.
  void attach(sqlite3* db, const std::string& path, CheckpointConnectionOpener opener);
  // Waits for a running checkpoint and gives the connection its engine's
  // automatic checkpoints back: call before closing it.
  void detach();
  // Waits for a running checkpoint; the next long log starts another.
  void finish();

  // Test seams: the frames that wake the thread and that a commit folds in
  // itself; the checkpoints the thread has run.
  void set_limits_for_tests(int start_frames, int bound_frames);
  int checkpoints_for_tests();

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void wake();
  void run(std::string path);

  sqlite3* db_ = nullptr;
  std::string path_;
  CheckpointConnectionOpener opener_;
  int start_frames_ = kLogCheckpointStart;
  int bound_frames_ = kLogCheckpointBound;
  std::thread thread_;
  std::mutex mutex_;
  bool running_ = false;  // guarded by mutex_: the thread has work or is at it
  bool again_ = false;    // guarded by mutex_: a commit came during the last checkpoint
  int checkpoints_ = 0;   // guarded by mutex_
};

}  // namespace gallery
