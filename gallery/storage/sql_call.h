// The frame of every data-access method: the null-handle check that opens
// it and the report of its failures under the method's log name.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // Steps `query` once and sets *count to the first cell of its row. A
  // failed step, or no row, is logged and leaves *count as it was: a count
  // reader goes on with what it had.
  void read_count(Statement& query, int* count) const {
    if (query.step() == SQLITE_ROW) {
      *count = query.column_int(0);
    } else {
      log();
    }
  }

  // Appends the first cell of every row of `sql`, run with ?1 bound to `id`,
  // to *values. A failed read is logged and appends nothing. Whether it read.
  bool read_texts(const char* sql, int64_t id, std::vector<std::string>* values) const {
    Statement query(db_, sql);
    query.bind_int64(1, id);
    const int rc =
        read_all_rows(query, values, [](const Statement& row) { return row.column_text(0); });
    if (rc != SQLITE_OK) log();  // while `query` lives: finalising replaces the error text
    return rc == SQLITE_OK;
  }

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
