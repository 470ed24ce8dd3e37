#include "storage/log_checkpointer.h"

#include <system_error>
#include <utility>

namespace gallery {

LogCheckpointer::~LogCheckpointer() { detach(); }

void LogCheckpointer::attach(sqlite3* db, const std::string& path,
                             CheckpointConnectionOpener opener) {
  detach();
  if (db == nullptr) return;
  db_ = db;
  path_ = path;
  opener_ = std::move(opener);
  sqlite3_wal_hook(db_, &LogCheckpointer::on_commit, this);
}

void LogCheckpointer::detach() {
  finish();
  if (db_ != nullptr) sqlite3_wal_autocheckpoint(db_, start_frames_);
  db_ = nullptr;
  path_.clear();
  opener_ = nullptr;
}

void LogCheckpointer::finish() {
  if (thread_.joinable()) thread_.join();
}

void LogCheckpointer::set_limits_for_tests(int start_frames, int bound_frames) {
  start_frames_ = start_frames;
  bound_frames_ = bound_frames;
}

int LogCheckpointer::checkpoints_for_tests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return checkpoints_;
}

int LogCheckpointer::on_commit(void* self, sqlite3* db, const char* schema, int frames) {
  LogCheckpointer* checkpointer = static_cast<LogCheckpointer*>(self);
  if (frames >= checkpointer->bound_frames_) {
    // The thread is behind: fold in what no reader holds, as the engine's
    // own automatic checkpoint does (a checkpoint already running makes
    // this one give way at once).
    (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  if (frames >= checkpointer->start_frames_) checkpointer->wake();
  return SQLITE_OK;
}

void LogCheckpointer::wake() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
  }
  // The thread before has ended (running_ was false): joining is at once.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread(&LogCheckpointer::run, this, path_);
  } catch (const std::system_error&) {
    // No thread to be had: the log is left to the next commit, or the bound.
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
  }
}

// Checkpoints until no commit came during the last one, so that the log
// has been folded in up to its end and the next commit may start it again
// from its beginning. A log that the thread cannot fold in (its connection
// fails to open) is left to the bound.
void LogCheckpointer::run(std::string path) {
  for (;;) {
    sqlite3* db = nullptr;
    bool folding = opener_(path, &db) == SQLITE_OK && db != nullptr;
    // A connection learns that its database is in WAL mode on its first
    // read, and only then can it checkpoint.
    if (folding) sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    while (folding) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        again_ = false;
      }
      const int rc =
          sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      std::lock_guard<std::mutex> hold(mutex_);
      ++checkpoints_;
      folding = rc == SQLITE_OK && again_;
    }
    sqlite3_close(db);
    std::lock_guard<std::mutex> hold(mutex_);
    // A commit that came while the connection closed finds the thread still
    // running: its log is folded in by another round.
    if (!again_ || db == nullptr) {
      running_ = false;
      return;
    }
  }
}

}  // namespace gallery
