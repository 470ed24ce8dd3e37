/*
 * Makes a keyed gallery database in a temporary folder for a test and takes it down afterwards.
 * SetUp opens it through the virtual open_database and then gives the handle to db_; TearDown goes
 * the other way round and also closes the extra handles that open_read_only and open_second
 * collected. The SQL helpers work on handle_, with value and snapshot built on rows. log_messages
 * reads back the file that open_database named as the log.
 */
#include "support/gallery_db_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log_file.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation.h"

namespace gallery_test {

void GalleryDbFixture::SetUp() {
  open_database();
  // A failed ASSERT in open_database returns from that function only, so its outcome has to be
  // asked for here before handle_ is used.
  if (HasFatalFailure() || IsSkipped()) return;
  db_.set_handle(handle_);
}

void GalleryDbFixture::TearDown() {
  // db_ lets go of the handle before close_database closes it.
  db_.set_handle(nullptr);
  for (sqlite3* extra : extra_handles_) sqlite3_close(extra);
  extra_handles_.clear();
  close_database();
}

void GalleryDbFixture::open_database() {
  // With an empty folder, db_path_ would become "/gallery.db" at the root of the file system.
  ASSERT_FALSE(temp_folder_.path().empty());
  dir_ = temp_folder_.path();
  db_path_ = dir_ + "/gallery.db";
  log_path_ = dir_ + "/gallery.log";
  // A keyed database, as the installation makes them: the key lives in the
  // test's own per-user folder.
  gallery::platform::set_folders_for_tests(dir_, dir_ + "/user");
  ASSERT_EQ(
      gallery::open_keyed_database(db_path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &handle_),
      SQLITE_OK);
  std::string error;
  ASSERT_EQ(gallery::apply_gallery_schema(handle_, read_gallery_schema(), &error), SQLITE_OK)
      << error;
  gallery::set_log_file_path(log_path_);
}

void GalleryDbFixture::close_database() {
  gallery::set_log_file_path("");
  // handle_ is still null when open_database stopped early; sqlite3_close then does nothing.
  sqlite3_close(handle_);
  handle_ = nullptr;
  gallery::platform::set_folders_for_tests("", "");
}

void GalleryDbFixture::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "") << " in " << sql;
  // message stays null on success, which sqlite3_free accepts.
  sqlite3_free(message);
}

std::vector<std::string> GalleryDbFixture::rows(const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(handle_) << " in " << sql;
  // stmt stays null when the prepare failed, so the result is then empty.
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      if (i > 0) row += "|";
      row += text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string GalleryDbFixture::value(const std::string& sql) {
  std::vector<std::string> all = rows(sql);
  return all.empty() ? std::string() : all.front();
}

// For a table with the columns id and name this builds the cells quote("id"), quote("name") and
// the order "1, 2". Quoting keeps the number 1 apart from the text '1', and NULL apart from the
// text 'NULL'.
std::vector<std::string> GalleryDbFixture::snapshot() {
  std::vector<std::string> out;
  for (const std::string& table :
       rows("select name from sqlite_master where type = 'table' order by name")) {
    // Each cell quoted (blobs of the search index as hex), rows in key order:
    // the index's shadow tables have no rowid.
    std::string cells;
    std::string order;
    int n = 0;
    for (const std::string& column :
         rows("select name from pragma_table_info('" + table + "') order by cid")) {
      if (n++ > 0) {
        cells += ", ";
        order += ", ";
      }
      cells += "quote(\"" + column + "\")";
      order += std::to_string(n);
    }
    // Without columns the select list would be empty and the SQL invalid.
    if (n == 0) continue;
    const bool has_rowid =
        value("select sql not like '%WITHOUT ROWID%' from sqlite_master where name = '" + table +
              "'") == "1";
    for (const std::string& row : rows("select " + cells + " from \"" + table + "\" order by " +
                                       (has_rowid ? "rowid" : order))) {
      out.push_back(table + ": " + row);
    }
  }
  return out;
}

sqlite3* GalleryDbFixture::open_read_only() {
  sqlite3* db = nullptr;
  EXPECT_EQ(gallery::open_keyed_database(db_path_, SQLITE_OPEN_READONLY, &db), SQLITE_OK);
  extra_handles_.push_back(db);
  return db;
}

sqlite3* GalleryDbFixture::open_second() {
  sqlite3* db = nullptr;
  EXPECT_EQ(gallery::open_keyed_database(db_path_, SQLITE_OPEN_READWRITE, &db), SQLITE_OK);
  extra_handles_.push_back(db);
  return db;
}

// The trigger is part of the file's schema, so it also fires for writes through open_second. With
// "INSERT", "_tags" and "NEW.id = 3", tags 1 and 2 go in and tag 3 fails. The abort undoes the
// failing statement but leaves an open transaction open. The counter gives each trigger its own
// name, so a test may set several.
void GalleryDbFixture::fail_when(const std::string& event, const std::string& table,
                                 const std::string& condition) {
  exec("create trigger forced_failure_" + std::to_string(++trigger_count_) + " before " + event +
       " on " + table + " when " + condition + " begin select raise(abort, 'forced failure'); end");
}

std::vector<std::string> GalleryDbFixture::log_messages() {
  std::ifstream in(log_path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    // A last line without its line end runs to the end of the text, and the loop stops after it.
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    // "month/day/year hh:mm:ss message"
    size_t first = line.find(' ');
    // The npos test matters: npos + 1 is 0, so the search would start again at the beginning of
    // the line. "1/2/2020 10:20:30 scan done" gives "scan done"; a line with fewer than two spaces
    // is kept whole.
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    out.push_back(second == std::string::npos ? line : line.substr(second + 1));
    start = end + 2;
  }
  return out;
}

}  // namespace gallery_test
