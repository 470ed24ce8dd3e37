// Deferred log flushes against a real database whose file system calls are
// counted: in write-ahead mode the commits inside the scope flush nothing and
// the former setting comes back after it; in any other mode, and inside an
// open transaction, nothing changes; the caller's flush finds the log.
#include "storage/deferred_log_flush.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "support/temp_folder.h"

namespace gallery {
namespace {

// A file system layer over the default one that counts the flushes of
// write-ahead logs.
std::atomic<int> g_log_syncs{0};
sqlite3_vfs g_counting;
sqlite3_io_methods g_methods;

struct CountedFile {
  sqlite3_file base;  // first: the engine sees a sqlite3_file
  bool is_log;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

int counted_sync(sqlite3_file* file, int flags) {
  CountedFile* counted = reinterpret_cast<CountedFile*>(file);
  if (counted->is_log) ++g_log_syncs;
  return counted->real()->pMethods->xSync(counted->real(), flags);
}

int counted_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                 int* out_flags) {
  sqlite3_vfs* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  CountedFile* counted = reinterpret_cast<CountedFile*>(file);
  counted->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, counted->real(), flags, out_flags);
  if (rc != SQLITE_OK || counted->real()->pMethods == nullptr) return rc;
  counted->is_log = (flags & SQLITE_OPEN_WAL) != 0;
  counted->base.pMethods = &g_methods;
  return rc;
}

#define FORWARD(name)                                                \
  [](sqlite3_file* f, auto... args) {                                \
    sqlite3_file* inner = reinterpret_cast<CountedFile*>(f)->real(); \
    return inner->pMethods->name(inner, args...);                    \
  }

void register_counting_vfs() {
  static bool done = false;
  if (done) return;
  done = true;
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  g_counting = *real;
  g_counting.zName = "count-log-syncs";
  g_counting.pAppData = real;
  g_counting.szOsFile = static_cast<int>(sizeof(CountedFile)) + real->szOsFile;
  g_counting.xOpen = counted_open;
  g_methods.iVersion = 1;
  g_methods.xClose = [](sqlite3_file* f) {
    sqlite3_file* real_file = reinterpret_cast<CountedFile*>(f)->real();
    return real_file->pMethods->xClose(real_file);
  };
  g_methods.xRead = FORWARD(xRead);
  g_methods.xWrite = FORWARD(xWrite);
  g_methods.xTruncate = FORWARD(xTruncate);
  g_methods.xSync = counted_sync;
  g_methods.xFileSize = FORWARD(xFileSize);
  g_methods.xLock = FORWARD(xLock);
  g_methods.xUnlock = FORWARD(xUnlock);
  g_methods.xCheckReservedLock = FORWARD(xCheckReservedLock);
  g_methods.xFileControl = FORWARD(xFileControl);
  g_methods.xSectorSize = FORWARD(xSectorSize);
  g_methods.xDeviceCharacteristics = FORWARD(xDeviceCharacteristics);
  // Version 1 has no shared memory: the log's index lives in the process.
  sqlite3_vfs_register(&g_counting, 0);
}

class DeferredLogFlushTest : public ::testing::Test {
 protected:
  void open(const char* journal_mode) {
    register_counting_vfs();
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.path() + "/test.db";
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              "count-log-syncs"),
              SQLITE_OK);
    // Without shared memory the log needs the exclusive locking mode.
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec(std::string("PRAGMA journal_mode=") + journal_mode);
    exec("PRAGMA synchronous=FULL");
    exec("create table t (x)");
  }
  void TearDown() override {
    if (db_ != nullptr) sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  int synchronous() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "PRAGMA synchronous", -1, &statement, nullptr);
    const int level = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
    sqlite3_finalize(statement);
    return level;
  }
  // The flushes of the log that `commits` inserts make.
  int log_syncs_of(int commits) {
    const int before = g_log_syncs;
    for (int i = 0; i < commits; ++i) exec("insert into t values (1)");
    return g_log_syncs - before;
  }

  gallery_test::TempFolder folder_{"deferred-log-"};
  std::string path_;
  sqlite3* db_ = nullptr;
};

TEST_F(DeferredLogFlushTest, CommitsInsideTheScopeLeaveTheLogToTheCaller) {
  open("WAL");
  EXPECT_GE(log_syncs_of(2), 2) << "a commit flushes the log by itself";
  std::string log;
  {
    const DeferredLogFlush deferred(db_);
    log = deferred.log_path();
    EXPECT_EQ(synchronous(), 1);
    EXPECT_EQ(log_syncs_of(3), 0);
  }
  EXPECT_EQ(log, path_ + "-wal");
  EXPECT_EQ(synchronous(), 2);
  EXPECT_GE(log_syncs_of(1), 1) << "the former setting is back";
  EXPECT_EQ(flush_write_ahead_log(log), 0);
}

TEST_F(DeferredLogFlushTest, OtherJournalModesAndOpenTransactionsKeepTheirFlushes) {
  open("DELETE");
  {
    const DeferredLogFlush deferred(db_);
    EXPECT_EQ(deferred.log_path(), "");
    EXPECT_EQ(synchronous(), 2);
  }
  exec("PRAGMA journal_mode=WAL");
  exec("begin");
  {
    const DeferredLogFlush deferred(db_);
    EXPECT_EQ(deferred.log_path(), "");
    EXPECT_EQ(synchronous(), 2);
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
