// The frame of every data-access method: the null-handle check that opens
// it and the report of its failures under the method's log name.
#pragma once

#include <string_view>

#include <sqlite3.h>

#include "storage/statement.h"

namespace gallery {

// What a method body reports through. A failure is reported where it
// happens, not after the body returns: finalising a statement or rolling
// back a batch replaces the engine's error text of the failing call.
class SqlCall {
 public:
  SqlCall(std::string_view name, sqlite3* db) : name_(name), db_(db) {}

  sqlite3* db() const { return db_; }
  // Logs "<name>\t<engine text>" and hands `code` back.
  int fail(int code) const { return report_sql_error(name_, db_, code); }
  // `code`, logged first when it is not SQLITE_OK.
  int result(int code) const { return code == SQLITE_OK ? code : fail(code); }
  // Logs the failure of a reader, which goes on.
  void log() const { log_sql_error(name_, db_); }

 private:
  std::string_view name_;
  sqlite3* db_;
};

// Runs `body(const SqlCall&)` on the handle and returns its result. A null
// handle runs nothing: SQLITE_MISUSE is logged under `name` and the result is
// `null_result` (SQLITE_MISUSE for writers, 0 for readers).
template <typename Body>
int run_sql_call(std::string_view name, sqlite3* db, int null_result, Body&& body) {
  if (db == nullptr) return report_sql_error(name, nullptr, null_result);
  return body(SqlCall(name, db));
}

}  // namespace gallery
