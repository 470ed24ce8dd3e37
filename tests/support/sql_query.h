// Plain statements on a raw engine handle, for tests that look at a
// database beside the library's own access.
#pragma once

#include <sqlite3.h>

#include <string>

namespace gallery_test {

// Runs `sql` (one or more statements); the engine's result code.
inline int exec_sql(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The first column of the first row as text, or "error: <code>".
inline std::string query_text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  std::string value = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                       : "error: " + std::to_string(rc);
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace gallery_test
