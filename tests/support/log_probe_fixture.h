// A database file in a temporary folder for tests over the log probe: the
// probe registered, its faults off before and after each test, and the file
// opened through whichever file system a test names.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "support/log_probe_vfs.h"
#include "support/temp_folder.h"

namespace gallery_test {

class LogProbeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(register_log_probe_vfs(), nullptr);
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.path() + "/test.db";
    clear_faults();
  }
  void TearDown() override { clear_faults(); }

  // Opens (creating) path_ through the file system `vfs`, then `prepare`
  // readies the connection and says whether it could. nullptr, with a test
  // failure naming the file and the engine's message, when either fails.
  sqlite3* open_database(const char* vfs, const std::function<bool(sqlite3*)>& prepare) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) !=
            SQLITE_OK ||
        !prepare(db)) {
      ADD_FAILURE() << "open " << path_ << ": " << sqlite3_errmsg(db);
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  TempFolder folder_{"log_probe_"};
  std::string path_;

 private:
  static void clear_faults() {
    log_probe().fail_writes = false;
    log_probe().fail_syncs = false;
  }
};

}  // namespace gallery_test
