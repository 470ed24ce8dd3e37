// A gallery database for storage tests: by default a plain database made
// from the schema in a temporary folder, a GalleryDb holding its handle, and
// the log pointed at a file in the same folder. A fixture that needs another
// database (a keyed one of a run tree) overrides open_database and
// close_database; the helpers work on whichever handle it opened.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "storage/gallery_db.h"
#include "support/schema_file.h"
#include "support/temp_folder.h"

namespace gallery_test {

class GalleryDbFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the database in the temporary folder dir_, and sets handle_,
  // db_path_ and log_path_ (the log file the library writes to). The folder
  // goes with the fixture, after close_database.
  virtual void open_database();
  virtual void close_database();

  // Runs SQL on the handle; a failure fails the test.
  void exec(const std::string& sql);
  // Every row of a query, cells joined by "|", NULL written as "<null>".
  std::vector<std::string> rows(const std::string& sql);
  // The first cell of a query ("" when it gives no row).
  std::string value(const std::string& sql);

  // Every row of every table, each prefixed with its table's name: equal
  // snapshots mean nothing changed.
  std::vector<std::string> snapshot();

  // A second handle on the same file, opened read-only; closed at the end
  // (plain databases only: a keyed file needs the page codec).
  sqlite3* open_read_only();
  // A second read-write handle on the same file; closed at the end.
  sqlite3* open_second();

  // Makes every `event` ("INSERT", "UPDATE", "DELETE") on `table` where
  // `condition` holds (NEW./OLD. columns) fail with "forced failure".
  void fail_when(const std::string& event, const std::string& table, const std::string& condition);

  // The messages of the log lines written so far, without their stamps.
  std::vector<std::string> log_messages();

  TempFolder temp_folder_{"gallery_db_test."};
  std::string dir_;  // temp_folder_.path()
  std::string db_path_;
  std::string log_path_;
  sqlite3* handle_ = nullptr;
  gallery::GalleryDb db_;

 private:
  std::vector<sqlite3*> extra_handles_;
  int trigger_count_ = 0;
};

}  // namespace gallery_test
