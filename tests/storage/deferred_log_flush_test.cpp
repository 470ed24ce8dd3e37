// Deferred log flushes against a real database whose file system calls are
// counted: in write-ahead mode the commits inside the scope flush nothing and
// the former setting comes back after it; in any other mode, and inside an
// open transaction, nothing changes; the caller's flush finds the log.
#include "storage/deferred_log_flush.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/log_probe_fixture.h"
#include "support/log_probe_vfs.h"
#include "support/sql_query.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

using gallery_test::exec_sql;
using gallery_test::log_probe;
using gallery_test::query_text;

class DeferredLogFlushTest : public gallery_test::LogProbeFixture {
 protected:
  // A connection through the log probe in `journal_mode` ("wal", "delete"),
  // each commit flushed in full, with the table t.
  void open(const std::string& journal_mode) {
    db_ = open_database(gallery_test::kLogProbeVfsName, [&](sqlite3* db) {
      return query_text(db, "PRAGMA journal_mode=" + journal_mode) == journal_mode &&
             exec_sql(db, "PRAGMA synchronous=FULL; create table t (x)") == SQLITE_OK;
    });
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override {
    if (db_ != nullptr) sqlite3_close(db_);
    LogProbeFixture::TearDown();
  }
  void exec(const std::string& sql) { ASSERT_EQ(exec_sql(db_, sql), SQLITE_OK) << sql; }
  std::string synchronous() { return query_text(db_, "PRAGMA synchronous"); }
  // The flushes of the log that `commits` inserts make.
  int log_syncs_of(int commits) {
    const int before = log_probe().syncs;
    for (int i = 0; i < commits; ++i) exec("insert into t values (1)");
    return log_probe().syncs - before;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(DeferredLogFlushTest, CommitsInsideTheScopeLeaveTheLogToTheCaller) {
  open("wal");
  EXPECT_GE(log_syncs_of(2), 2) << "a commit flushes the log by itself";
  std::string log;
  {
    const DeferredLogFlush deferred(db_);
    log = deferred.log_path();
    EXPECT_EQ(synchronous(), "1");
    EXPECT_EQ(log_syncs_of(3), 0);
  }
  EXPECT_EQ(log, path_ + "-wal");
  EXPECT_EQ(synchronous(), "2");
  EXPECT_GE(log_syncs_of(1), 1) << "the former setting is back";
  EXPECT_EQ(flush_write_ahead_log(log), 0);
}

TEST_F(DeferredLogFlushTest, OtherJournalModesAndOpenTransactionsKeepTheirFlushes) {
  open("delete");
  {
    const DeferredLogFlush deferred(db_);
    EXPECT_EQ(deferred.log_path(), "");
    EXPECT_EQ(synchronous(), "2");
  }
  exec("PRAGMA journal_mode=WAL");
  exec("begin");
  {
    const DeferredLogFlush deferred(db_);
    EXPECT_EQ(deferred.log_path(), "");
    EXPECT_EQ(synchronous(), "2");
  }
  exec("commit");
}

TEST(FlushWriteAheadLog, NoLogIsNothingToFlush) {
  gallery_test::TempFolder folder("deferred-log-");
  ASSERT_FALSE(folder.path().empty());
  EXPECT_EQ(flush_write_ahead_log(""), 0);
  // A log folded into the database and removed: its commits are on the disk.
  EXPECT_EQ(flush_write_ahead_log(folder.path() + "/gone.db-wal"), 0);
  EXPECT_EQ(flush_write_ahead_log(folder.write("kept.db-wal", "frames")), 0);
}

}  // namespace
}  // namespace gallery
