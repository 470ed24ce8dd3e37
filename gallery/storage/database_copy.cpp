#include "storage/database_copy.h"

namespace gallery {

int copy_database(sqlite3* to, const char* to_schema, sqlite3* from, const char* from_schema) {
  sqlite3_backup* backup = sqlite3_backup_init(to, to_schema, from, from_schema);
  if (backup == nullptr) {
    const int rc = sqlite3_errcode(to);
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  const int step = sqlite3_backup_step(backup, -1);
  const int finish = sqlite3_backup_finish(backup);
  // A step of -1 pages ends with SQLITE_DONE; anything else is a failure.
  if (step != SQLITE_DONE) return step == SQLITE_OK ? SQLITE_ERROR : step;
  return finish;
}

}  // namespace gallery
