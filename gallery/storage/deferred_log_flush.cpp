/*
 * Lowers a connection's synchronous level so that its commits skip the log flush, and does that
 * flush later on demand. The constructor changes the level only when its checks pass and then
 * records the log's path; the destructor puts the level back. Callers copy log_path() while the
 * object lives and pass it to flush_write_ahead_log after the commits.
 */
#include "storage/deferred_log_flush.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/durable_file.h"
#include "platform/path_util.h"

namespace gallery {
namespace {

constexpr int kSynchronousNormal = 1;

// The value of a pragma that answers one integer, -1 when it cannot be read.
int pragma_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return -1;
  // An unreadable level of -1 leads to no change: the constructor acts only on levels above
  // kSynchronousNormal.
  const int value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  return value;
}

bool in_write_ahead_mode(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr) != SQLITE_OK) {
    return false;
  }
  bool wal = false;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(statement, 0);
    wal = mode != nullptr && std::string(reinterpret_cast<const char*>(mode)) == "wal";
  }
  sqlite3_finalize(statement);
  return wal;
}

void set_synchronous(sqlite3* db, int level) {
  const std::string sql = "PRAGMA synchronous=" + std::to_string(level);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

DeferredLogFlush::DeferredLogFlush(sqlite3* db) : db_(db) {
  // The engine refuses to change the synchronous level inside a transaction, so the connection
  // must be in autocommit mode here, and again when the destructor restores the level.
  if (db_ == nullptr || sqlite3_get_autocommit(db_) == 0 || !in_write_ahead_mode(db_)) return;
  const char* file = sqlite3_db_filename(db_, "main");
  const int level = pragma_int(db_, "PRAGMA synchronous");
  if (file == nullptr || *file == '\0' || level <= kSynchronousNormal) return;
  set_synchronous(db_, kSynchronousNormal);
  // Read back because set_synchronous drops errors; former_ stays -1 unless the lower level took
  // effect.
  if (pragma_int(db_, "PRAGMA synchronous") != kSynchronousNormal) return;
  former_ = level;
  log_path_ = std::string(file) + "-wal";
}

DeferredLogFlush::~DeferredLogFlush() {
  if (former_ >= 0) set_synchronous(db_, former_);
}

int flush_write_ahead_log(const std::string& log_path) {
  if (log_path.empty()) return 0;
  const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : (errno != 0 ? errno : EIO);
  int rc = fdatasync(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
  close(fd);
  if (rc == 0) rc = platform::sync_folder(platform::split_path(log_path).directory);
  return rc;
}

}  // namespace gallery
