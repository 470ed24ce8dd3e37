// Checkpoints off the commits: a commit that takes the log past the start
// only wakes the thread, which folds the log into the database over its own
// connection, after which the log starts again from its beginning; a commit
// past the bound folds it in itself when the thread cannot; detaching waits
// for the thread; and every commit outlasts the death of the process.
#include "storage/log_checkpointer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "support/sql_query.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

using gallery_test::exec_sql;
using gallery_test::query_text;

namespace fs = std::filesystem;

class LogCheckpointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.path() + "/ckpt.db";
    db_ = open_wal(path_);
    ASSERT_NE(db_, nullptr);
    ASSERT_EQ(exec_sql(db_, "create table t(id integer primary key, pad text)"), SQLITE_OK);
    ASSERT_EQ(exec_sql(db_, "pragma wal_checkpoint(truncate)"), SQLITE_OK);  // the table alone
    checkpointer_.set_limits_for_tests(40, 400);
  }
  void TearDown() override {
    checkpointer_.detach();
    sqlite3_close(db_);
  }

  static sqlite3* open_wal(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        query_text(db, "pragma journal_mode=wal") != "wal") {
      sqlite3_close(db);
      return nullptr;
    }
    return db;
  }

  // `commits` commits of one row of about a page each.
  int commit_rows(int commits) {
    for (int i = 0; i < commits; ++i) {
      const int rc = exec_sql(db_, "insert into t(pad) values (printf('%.3000c', 'x'))");
      if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  }

  // The rows that the database file holds without its log.
  std::string rows_in_file_alone() {
    const std::string alone = folder_.path() + "/alone.db";
    fs::remove(alone + "-wal");
    fs::remove(alone + "-shm");
    fs::copy_file(path_, alone, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    sqlite3_open_v2(alone.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::string rows = query_text(db, "select count(*) from t");
    sqlite3_close(db);
    return rows;
  }

  gallery_test::TempFolder folder_{"log_checkpointer_"};
  std::string path_;
  sqlite3* db_ = nullptr;
  LogCheckpointer checkpointer_;
};

int open_plain(const std::string& path, sqlite3** db) {
  return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE, nullptr);
}

TEST_F(LogCheckpointerTest, ALongLogWakesTheThreadAndTheCommitsLeaveItAlone) {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<int> opened{0};
  // Without the thread the engine would fold the log in every 10 frames.
  ASSERT_EQ(exec_sql(db_, "pragma wal_autocheckpoint=10"), SQLITE_OK);
  checkpointer_.attach(db_, path_, [&](const std::string& path, sqlite3** db) {
    ++opened;
    gate.wait();  // the thread is held until the commits are made
    return open_plain(path, db);
  });
  ASSERT_EQ(commit_rows(60), SQLITE_OK);  // past 40 frames
  // No commit folded the log in: the file alone has no row yet.
  EXPECT_EQ(rows_in_file_alone(), "0");
  const auto long_log = fs::file_size(path_ + "-wal");
  go.set_value();
  checkpointer_.finish();
  EXPECT_EQ(opened, 1);  // one thread for all those commits
  EXPECT_GE(checkpointer_.checkpoints_for_tests(), 1);
  EXPECT_EQ(rows_in_file_alone(), "60");
  // Folded in to its end, the log starts again from its beginning.
  ASSERT_EQ(commit_rows(5), SQLITE_OK);
  EXPECT_EQ(fs::file_size(path_ + "-wal"), long_log);
  EXPECT_EQ(query_text(db_, "select count(*) from t"), "65");
}

TEST_F(LogCheckpointerTest, PastTheBoundACommitFoldsTheLogInItself) {
  checkpointer_.attach(db_, path_, [](const std::string&, sqlite3** db) {
    *db = nullptr;
    return SQLITE_CANTOPEN;  // the thread can do nothing
  });
  ASSERT_EQ(commit_rows(100), SQLITE_OK);
  checkpointer_.finish();
  EXPECT_EQ(rows_in_file_alone(), "0");  // under the bound: left to the thread
  ASSERT_EQ(commit_rows(400), SQLITE_OK);
  EXPECT_NE(rows_in_file_alone(), "0");
  EXPECT_LT(fs::file_size(path_ + "-wal"), 500u * 4096u);
}

TEST_F(LogCheckpointerTest, DetachWaitsForTheThreadAndTheLastCloseRemovesTheLog) {
  checkpointer_.attach(db_, path_, [](const std::string& path, sqlite3** db) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return open_plain(path, db);
  });
  ASSERT_EQ(commit_rows(45), SQLITE_OK);
  checkpointer_.detach();
  EXPECT_GE(checkpointer_.checkpoints_for_tests(), 1);
  // The engine's own automatic checkpoints are back.
  EXPECT_EQ(query_text(db_, "pragma wal_autocheckpoint"), "40");
  ASSERT_EQ(sqlite3_close(db_), SQLITE_OK);
  db_ = nullptr;
  EXPECT_FALSE(fs::exists(path_ + "-wal"));
}

TEST_F(LogCheckpointerTest, EveryCommitOutlastsADeathAcrossTheCheckpoints) {
  sqlite3_close(db_);  // the child's connection is the only one
  db_ = nullptr;
  const pid_t pid = fork();
  if (pid == 0) {
    db_ = open_wal(path_);
    if (db_ == nullptr) _exit(9);
    checkpointer_.attach(db_, path_, open_plain);
    // Past the start twice, each time folded in and started again.
    if (commit_rows(50) != SQLITE_OK) _exit(10);
    checkpointer_.finish();
    if (commit_rows(50) != SQLITE_OK) _exit(11);
    checkpointer_.finish();
    if (commit_rows(7) != SQLITE_OK) _exit(12);
    _exit(checkpointer_.checkpoints_for_tests() >= 2 ? 0 : 13);  // no close
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(path_ + "-wal"));
  fs::remove(path_ + "-shm");
  sqlite3* db = open_wal(path_);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(query_text(db, "pragma integrity_check"), "ok");
  EXPECT_EQ(query_text(db, "select count(*) from t"), "107");
  sqlite3_close(db);
}

}  // namespace
}  // namespace gallery
