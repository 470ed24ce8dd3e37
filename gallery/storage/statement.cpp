#include "storage/statement.h"

#include "base/log_file.h"
#include "storage/row_reader.h"

namespace gallery {

void log_sql_error(std::string_view method, sqlite3* db) {
  // Only a read stopped on purpose is interrupted (the reads made ahead as
  // a gallery opens, stopped at a switch or at exit): no fault to log.
  if (db != nullptr && sqlite3_errcode(db) == SQLITE_INTERRUPT) return;
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_MISUSE);
  std::string line(method);
  line.push_back('\t');
  line.append(text != nullptr ? text : "");
  write_log_line(line);
}

int report_sql_error(std::string_view method, sqlite3* db, int code) {
  log_sql_error(method, db);
  return code;
}

std::string sql_placeholders(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append(i == 0 ? "?" : ",?");
  return out;
}

Statement::Statement(sqlite3* db, const char* sql) {
  if (db == nullptr || sql == nullptr) {
    status_ = SQLITE_MISUSE;
    return;
  }
  status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (status_ == SQLITE_OK && stmt_ == nullptr) status_ = SQLITE_MISUSE;  // no statement in sql
}

Statement::Statement(StatementCache* cache, sqlite3* db, const char* sql) {
  if (db == nullptr || sql == nullptr) {
    status_ = SQLITE_MISUSE;
    return;
  }
  int rc = SQLITE_OK;
  StatementCache::Entry* entry = cache != nullptr ? cache->take(db, sql, &rc) : nullptr;
  if (entry == nullptr && rc == SQLITE_OK) {
    // No cache, or its statement is in use: one of this call's own.
    status_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (status_ == SQLITE_OK && stmt_ == nullptr) status_ = SQLITE_MISUSE;
    return;
  }
  status_ = rc;
  if (entry == nullptr) return;
  entry->in_use = true;
  borrowed_ = &entry->in_use;
  stmt_ = entry->stmt;
}

Statement::~Statement() {
  if (borrowed_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Ready for the next call, holding neither a read nor the bound values.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  *borrowed_ = false;
}

void StatementCache::clear() {
  for (const std::unique_ptr<Entry>& entry : entries_) sqlite3_finalize(entry->stmt);
  entries_.clear();
  db_ = nullptr;
}

StatementCache::Entry* StatementCache::take(sqlite3* db, const char* sql, int* rc) {
  *rc = SQLITE_OK;
  if (db != db_) {
    for (const std::unique_ptr<Entry>& entry : entries_) {
      if (entry->in_use) return nullptr;  // kept for the connection in use
    }
    clear();
    db_ = db;
  }
  for (const std::unique_ptr<Entry>& entry : entries_) {
    if (entry->sql == sql) return entry->in_use ? nullptr : entry.get();
  }
  auto entry = std::make_unique<Entry>();
  entry->sql = sql;
  *rc = sqlite3_prepare_v2(db, sql, -1, &entry->stmt, nullptr);
  if (*rc == SQLITE_OK && entry->stmt == nullptr) *rc = SQLITE_MISUSE;  // no statement in sql
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(entry->stmt);
    return nullptr;
  }
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

void Statement::note_bind(int rc) {
  if (status_ == SQLITE_OK && rc != SQLITE_OK) status_ = rc;
}

void Statement::bind_text(int index, std::string_view value) {
  if (stmt_ == nullptr) return;
  // An empty view may carry a null pointer, which the engine would bind as
  // NULL; an empty text is bound as "".
  const char* data = value.empty() ? "" : value.data();
  note_bind(sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_int64(int index, int64_t value) {
  if (stmt_ == nullptr) return;
  note_bind(sqlite3_bind_int64(stmt_, index, value));
}

void Statement::bind_double(int index, double value) {
  if (stmt_ == nullptr) return;
  note_bind(sqlite3_bind_double(stmt_, index, value));
}

void Statement::bind_null(int index) {
  if (stmt_ == nullptr) return;
  note_bind(sqlite3_bind_null(stmt_, index));
}

void Statement::bind_id_list(int index, const IdList& ids) { bind_text(index, id_list_json(ids)); }

int Statement::step() {
  if (status_ != SQLITE_OK) return status_;
  return sqlite3_step(stmt_);
}

int Statement::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void Statement::reset() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  status_ = SQLITE_OK;
}

std::string Statement::column_text(int column) const { return cell_text(stmt_, column); }
int64_t Statement::column_int64(int column) const { return cell_int64(stmt_, column); }
int32_t Statement::column_int(int column) const { return cell_int(stmt_, column); }
double Statement::column_double(int column) const { return cell_double(stmt_, column); }

Transaction::Transaction(sqlite3* db) : db_(db) {
  if (db_ == nullptr) {
    status_ = SQLITE_MISUSE;
    return;
  }
  // Inside another transaction this one is a part of it (a savepoint): its
  // commit keeps its writes for the outer one to commit or roll back.
  nested_ = sqlite3_get_autocommit(db_) == 0;
  status_ =
      sqlite3_exec(db_, nested_ ? "SAVEPOINT part" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  open_ = status_ == SQLITE_OK;
}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction (the engine
  // rolls back by itself on some errors); only an open one is rolled back.
  if (open_ && sqlite3_get_autocommit(db_) == 0) {
    if (nested_) {
      sqlite3_exec(db_, "ROLLBACK TO part; RELEASE part", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
}

int Transaction::commit() {
  if (!open_) return status_ != SQLITE_OK ? status_ : SQLITE_MISUSE;
  int rc = sqlite3_exec(db_, nested_ ? "RELEASE part" : "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

}  // namespace gallery
