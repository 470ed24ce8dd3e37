// Running SQL on a gallery database: a prepared statement that owns its
// engine object, the write batch that wraps several statements in one
// transaction, and the one logging call of the data-access objects.
//
// Values always enter a statement through the bind calls; the SQL text is
// fixed by the caller's code. A null handle is reported as SQLITE_MISUSE and
// never passed to the engine.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/id_list.h"

namespace gallery {

// Writes one log line: the method's log name, a tab and the engine's current
// error text of `db` (the text of SQLITE_MISUSE when `db` is null). Call it
// right after the failing call, before anything else runs on the handle.
// An interrupted statement was stopped on purpose and logs nothing.
void log_sql_error(std::string_view method, sqlite3* db);

// log_sql_error, then hands `code` back: `return report_sql_error(...)`.
int report_sql_error(std::string_view method, sqlite3* db, int code);

// "?,?,?": `count` anonymous parameters, for an IN list of texts.
std::string sql_placeholders(size_t count);

class StatementCache;

// A prepared statement. A failure to prepare or to bind is kept and returned
// by the next step or run, so that a method can bind everything and check
// once.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  // The statement of `sql` kept in `cache` (prepared on its first use); when
  // done it is reset with its bindings cleared and stays in the cache.
  Statement(StatementCache* cache, sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_OK, or the first failure of prepare or bind.
  int status() const { return status_; }

  // Parameters are numbered from 1.
  void bind_text(int index, std::string_view value);
  void bind_int64(int index, int64_t value);
  void bind_double(int index, double value);
  void bind_null(int index);
  // Binds the list as the JSON array that json_each(?) reads.
  void bind_id_list(int index, const IdList& ids);

  // SQLITE_ROW, SQLITE_DONE, or the failure code.
  int step();
  // Steps to the end: SQLITE_OK, or the failure code.
  [[nodiscard]] int run();
  // Makes the statement ready to run again; the bindings are cleared.
  void reset();

  // Cells of the current row (NULL reads as "" or 0).
  std::string column_text(int column) const;
  int64_t column_int64(int column) const;
  int32_t column_int(int column) const;
  double column_double(int column) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  void note_bind(int rc);

  sqlite3_stmt* stmt_ = nullptr;
  int status_ = SQLITE_OK;
  bool* borrowed_ = nullptr;  // the cache's mark of a kept statement in use
};

// Prepared statements kept across calls on one connection, for the writes
// that run once per imported file: preparing them again each time cost
// more than running them. A statement is known by the address of its SQL
// text, a literal of the caller's code. Kept statements hold no lock while
// not in use, but the connection closes only once they are finalised: the
// owner clears the cache before its handle is closed or replaced. A
// statement asked for while already in use (a nested call) is prepared
// apart and finalised after use.
class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // Finalises every kept statement; none may be in use.
  void clear();
  // Kept statements (for tests).
  size_t size() const { return entries_.size(); }

 private:
  friend class Statement;
  struct Entry {
    const char* sql = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  // The kept entry of `sql` on `db`, prepared when missing (*rc its code);
  // null when it is in use or could not be prepared. Statements of another
  // connection than the one kept are finalised first.
  Entry* take(sqlite3* db, const char* sql, int* rc);

  sqlite3* db_ = nullptr;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// Steps `stmt` to its end, reading each row with `read(stmt)`; the rows are
// appended to *out only when every step succeeded. SQLITE_OK or the code.
template <typename Row, typename Read>
int read_all_rows(Statement& stmt, std::vector<Row>* out, Read read) {
  std::vector<Row> rows;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) rows.push_back(read(stmt));
  if (rc != SQLITE_DONE) return rc;
  for (Row& row : rows) out->push_back(std::move(row));
  return SQLITE_OK;
}

// One write batch: BEGIN IMMEDIATE when made, ROLLBACK when destroyed without
// a successful commit. Made while a batch is open, it is a savepoint of
// that batch, so that a change of several steps commits once, whole. A
// batch whose BEGIN failed never rolls back, so it cannot end a transaction
// that someone else opened.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // SQLITE_OK, or the code of BEGIN.
  int status() const { return status_; }
  // SQLITE_OK, or the code of COMMIT; after a failure the destructor rolls
  // back, so the caller can log the engine's text first.
  [[nodiscard]] int commit();

 private:
  sqlite3* db_;
  int status_;
  bool open_ = false;
  bool nested_ = false;  // a savepoint inside an open transaction
};

}  // namespace gallery
