// The write-ahead log's frames held until their commit: the buffer itself,
// then the page codec layer over a file system that counts, and can fail,
// what reaches the log file. A commit reaches the file in one write, before
// the commit returns; reads in the transaction see the held frames; a failed
// write or sync fails the statement that needed it; a process that dies
// before its commit loses that transaction only, and one that dies right
// after keeps it; frames of a transaction rolled back are written before
// another connection writes the log.
#include "storage/log_write_buffer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "storage/page_codec_vfs.h"
#include "support/log_probe_fixture.h"
#include "support/log_probe_vfs.h"
#include "support/sql_query.h"

namespace gallery {
namespace {

using gallery_test::exec_sql;
using gallery_test::log_probe;
using gallery_test::query_text;

// ---- the buffer ----

// A file that keeps the one write it is given.
struct Capture {
  sqlite3_file base;
  std::string bytes;
  int64_t offset = -1;
  int writes = 0;
  int result = SQLITE_OK;
};

int capture_write(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off) {
  Capture* c = reinterpret_cast<Capture*>(file);
  ++c->writes;
  c->bytes.assign(static_cast<const char*>(buf), static_cast<size_t>(amt));
  c->offset = off;
  return c->result;
}

TEST(LogWriteBufferTest, HoldsOneRunAndWritesItInOneCall) {
  sqlite3_io_methods methods{};
  methods.xWrite = capture_write;
  Capture file;
  file.base.pMethods = &methods;
  LogWriteBuffer held;
  EXPECT_EQ(held.write_to(&file.base), SQLITE_OK);  // nothing held: no call
  EXPECT_EQ(file.writes, 0);

  ASSERT_TRUE(held.append("abc", 3, 100));
  ASSERT_TRUE(held.append("defg", 4, 103));
  EXPECT_FALSE(held.append("x", 1, 200));  // not after the held bytes
  EXPECT_FALSE(held.append("x", 1, 102));
  EXPECT_TRUE(held.holds(101, 5));
  EXPECT_FALSE(held.holds(101, 7));
  EXPECT_FALSE(held.holds(99, 2));
  EXPECT_TRUE(held.overlaps(99, 2));
  EXPECT_TRUE(held.overlaps(106, 5));
  EXPECT_FALSE(held.overlaps(107, 5));
  EXPECT_FALSE(held.overlaps(90, 10));
  std::memcpy(held.at(103), "D", 1);

  EXPECT_EQ(held.write_to(&file.base), SQLITE_OK);
  EXPECT_EQ(file.writes, 1);
  EXPECT_EQ(file.offset, 100);
  EXPECT_EQ(file.bytes, "abcDefg");
  EXPECT_TRUE(held.empty());

  // A failed write is answered, and its bytes are gone: a new run starts.
  file.result = SQLITE_FULL;
  ASSERT_TRUE(held.append("zz", 2, 0));
  EXPECT_EQ(held.write_to(&file.base), SQLITE_FULL);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.append("q", 1, 500));
  EXPECT_EQ(held.start(), 500);
}

TEST(LogWriteBufferTest, HoldsNoMoreThanTheLimit) {
  LogWriteBuffer held;
  const std::string page(4096, 'p');
  int64_t offset = 0;
  while (held.append(page.data(), static_cast<int>(page.size()), offset)) offset += 4096;
  EXPECT_LE(static_cast<size_t>(held.end()), kLogWriteLimit);
  EXPECT_GT(static_cast<size_t>(held.end()) + page.size(), kLogWriteLimit);
  EXPECT_EQ(held.end(), offset);  // the refused page left nothing behind
}

// ---- the layer over a file system that counts ----

// The codec layer over the log probe: what the probe counts, and fails, is
// what the layer hands down to the log file.
constexpr char kLayer[] = "codec-over-probe";
constexpr char kHeldLogKey[] = "l0gK3y!!";

class HeldLogTest : public gallery_test::LogProbeFixture {
 protected:
  void SetUp() override {
    LogProbeFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(register_page_codec_vfs(), SQLITE_OK);
    ASSERT_EQ(
        register_page_codec_vfs_over_for_tests(kLayer, gallery_test::register_log_probe_vfs()),
        SQLITE_OK);
    ASSERT_NE(sqlite3_vfs_find(kLayer), nullptr);
  }

  // A keyed connection in WAL mode that never checkpoints by itself.
  sqlite3* open(const char* vfs = kLayer) {
    return open_database(vfs, [](sqlite3* db) {
      return gallery_key(db, "main", kHeldLogKey, 8) == SQLITE_OK &&
             exec_sql(db, "pragma temp_store=memory; pragma wal_autocheckpoint=0") == SQLITE_OK &&
             query_text(db, "pragma journal_mode=wal") == "wal";
    });
  }

  // The table t with rows 1..n, each on about a page of its own.
  void create(int n) {
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(exec_sql(db, "create table t(id integer primary key, v integer, pad text)"),
              SQLITE_OK);
    ASSERT_EQ(insert(db, 1, n), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  }

  static int insert(sqlite3* db, int first, int count) {
    return exec_sql(db, "with recursive s(i) as (select " + std::to_string(first) +
                            " union all select i + 1 from s where i < " +
                            std::to_string(first + count - 1) +
                            ") insert into t select i, i, printf('%.3000c', 'x') from s");
  }

  // "rows sum": what a fresh connection reads after the engine has rebuilt
  // its index from the log (no -shm), each frame's checksum checked; "bad"
  // when the file fails its integrity check.
  std::string recovered() {
    std::filesystem::remove(path_ + "-shm");
    sqlite3* db = open(kPageCodecVfsName);
    if (db == nullptr) return "no open";
    std::string result = query_text(db, "pragma integrity_check") != "ok"
                             ? "bad"
                             : query_text(db, "select count(*) || ' ' || sum(v) from t");
    sqlite3_close(db);
    return result;
  }
};

template <typename Body>
int outcome_in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HeldLogTest, ACommitReachesTheFileInOneWriteBeforeItReturns) {
  create(1);
  sqlite3* db = open();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(exec_sql(db, "pragma synchronous=normal"), SQLITE_OK);
  ASSERT_EQ(insert(db, 2, 1), SQLITE_OK);  // the log and its header are there
  const auto size_before = std::filesystem::file_size(path_ + "-wal");
  const int writes = log_probe().writes;
  ASSERT_EQ(insert(db, 3, 12), SQLITE_OK);  // a dozen pages and their tree
  EXPECT_EQ(log_probe().writes - writes, 1);
  // In the file as the commit returns: the caller's own flush finds it.
  EXPECT_GE(std::filesystem::file_size(path_ + "-wal"), size_before + 12 * 4096);
  EXPECT_EQ(recovered(), "14 105");
  sqlite3_close(db);
}

TEST_F(HeldLogTest, ATransactionReadsItsHeldFramesAndRewritesThem) {
  create(40);
  sqlite3* db = open();
  ASSERT_NE(db, nullptr);
  // A cache of a few pages spills the transaction's pages into the log
  // before its commit; the engine reads them back from there, writes some
  // of them again in place and rewrites their checksums at the commit.
  ASSERT_EQ(exec_sql(db, "pragma cache_size=8; pragma cache_spill=1"), SQLITE_OK);
  ASSERT_EQ(exec_sql(db, "begin; update t set v = v + 1000"), SQLITE_OK);
  EXPECT_EQ(query_text(db, "select sum(v) from t"), std::to_string(820 + 40000));
  ASSERT_EQ(exec_sql(db, "update t set v = v + 1 where id % 3 = 0"), SQLITE_OK);
  EXPECT_EQ(query_text(db, "select sum(v) from t where id % 3 = 0"),
            std::to_string(13 * 1000 + 273 + 13));
  ASSERT_EQ(exec_sql(db, "commit"), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(recovered(), "40 " + std::to_string(820 + 40000 + 13));
}

TEST_F(HeldLogTest, AFailedWriteOrSyncFailsTheCommitAndLosesNothingCommitted) {
  const struct {
    const char* name;
    std::atomic<bool>* fault;
    const char* synchronous;
  } kCases[] = {{"write", &log_probe().fail_writes, "normal"},
                {"sync", &log_probe().fail_syncs, "full"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
    create(5);
    sqlite3* db = open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(exec_sql(db, std::string("pragma synchronous=") + c.synchronous), SQLITE_OK);
    ASSERT_EQ(insert(db, 6, 1), SQLITE_OK);  // the log's header is written
    *c.fault = true;
    EXPECT_NE(insert(db, 7, 10), SQLITE_OK);
    *c.fault = false;
    EXPECT_EQ(query_text(db, "select count(*) from t"), "6");
    ASSERT_EQ(insert(db, 7, 2), SQLITE_OK);  // the connection goes on
    sqlite3_close(db);
    EXPECT_EQ(recovered(), "8 36");
  }
}

TEST_F(HeldLogTest, ADeathBeforeTheCommitLosesOnlyThatTransaction) {
  create(10);
  const struct {
    const char* name;
    bool commit;
    const char* rows;
  } kCases[] = {{"before its commit", false, "30 465"}, {"right after it", true, "80 3240"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int status = outcome_in_child([&] {
      sqlite3* db = open();
      if (db == nullptr) return 10;
      if (exec_sql(db, "pragma synchronous=normal; pragma cache_size=8") != SQLITE_OK) return 11;
      const int committed = std::stoi(query_text(db, "select count(*) from t"));
      if (insert(db, committed + 1, 20) != SQLITE_OK) return 12;
      if (exec_sql(db, "begin") != SQLITE_OK || insert(db, committed + 21, 30) != SQLITE_OK)
        return 13;
      if (c.commit && exec_sql(db, "commit") != SQLITE_OK) return 14;
      return 0;  // no close, no checkpoint: what the file holds stays
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(recovered(), c.rows);
  }
}

TEST_F(HeldLogTest, FramesOfARollbackAreWrittenBeforeAnotherConnectionWrites) {
  create(10);
  sqlite3* a = open();
  sqlite3* b = open();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(exec_sql(a, "pragma cache_size=8"), SQLITE_OK);
  ASSERT_EQ(exec_sql(a, "begin; update t set v = v + 500"), SQLITE_OK);
  ASSERT_EQ(insert(a, 11, 20), SQLITE_OK);  // spilled into the log, held
  ASSERT_EQ(exec_sql(a, "rollback"), SQLITE_OK);
  // b writes where a's frames lay; a's next commit follows b's.
  ASSERT_EQ(insert(b, 11, 3), SQLITE_OK);
  ASSERT_EQ(insert(a, 14, 2), SQLITE_OK);
  EXPECT_EQ(query_text(b, "select count(*) || ' ' || sum(v) from t"), "15 120");
  sqlite3_close(a);
  EXPECT_EQ(query_text(b, "pragma integrity_check"), "ok");
  sqlite3_close(b);
  EXPECT_EQ(recovered(), "15 120");
}

}  // namespace
}  // namespace gallery
