/*
 * Builds a plain gallery database by running schema text on a connection inside one transaction.
 * create_gallery_database opens a new file, hands the connection to apply_gallery_schema, closes
 * it, and deletes the file if a step failed. apply_gallery_schema also works alone on a connection
 * its caller opened, but not inside an open transaction, where its own BEGIN would fail.
 */
#include "storage/database_creation.h"

#include <filesystem>
#include <system_error>

namespace gallery {

namespace {

void store_error(std::string* error_text, const char* message) {
  if (error_text != nullptr) *error_text = message != nullptr ? message : "";
}

}  // namespace

int apply_gallery_schema(sqlite3* db, const std::string& schema_sql, std::string* error_text) {
  if (db == nullptr) {
    store_error(error_text, sqlite3_errstr(SQLITE_MISUSE));
    return SQLITE_MISUSE;
  }
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    store_error(error_text, sqlite3_errmsg(db));
    return rc;
  }
  // The schema is the installation's own file, never outside input.
  rc = sqlite3_exec(db, schema_sql.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return SQLITE_OK;
  }
  // Fetch the message first: a ROLLBACK would replace the failed statement's error on the
  // connection. After some errors the engine has already rolled back by itself; autocommit is then
  // on again and no ROLLBACK is due.
  store_error(error_text, sqlite3_errmsg(db));
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

int create_gallery_database(const std::string& path, const std::string& schema_sql,
                            std::string* error_text) {
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(path, ec) || ec) {
    store_error(error_text, sqlite3_errstr(SQLITE_CANTOPEN));
    return SQLITE_CANTOPEN;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    rc = apply_gallery_schema(db, schema_sql, error_text);
  } else {
    store_error(error_text, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  int close_rc = sqlite3_close(db);
  if (rc == SQLITE_OK && close_rc != SQLITE_OK) {
    store_error(error_text, sqlite3_errstr(close_rc));
    rc = close_rc;
  }
  if (rc != SQLITE_OK) std::filesystem::remove(path, ec);
  return rc;
}

}  // namespace gallery
