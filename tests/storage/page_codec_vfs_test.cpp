#include "storage/page_codec_vfs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/sql_query.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

using gallery_test::exec_sql;
using gallery_test::query_text;

constexpr char kKey[] = "k3yT3xt!";
constexpr char kOtherKey[] = "0therKey";
constexpr char kPlainMarker[] = "PLAINTEXT-MARKER-7f3a";

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_has_marker(const std::string& path) {
  return file_bytes(path).find(kPlainMarker) != std::string::npos;
}

// The first column of the first row as an integer; the engine's error code
// (negated) when the statement fails.
long long query_int(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return -rc;
  rc = sqlite3_step(stmt);
  const long long value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -rc;
  sqlite3_finalize(stmt);
  return value;
}

// Inserts `count` rows carrying the marker text, in one transaction.
int insert_rows(sqlite3* db, int first, int count) {
  return exec_sql(db, "with recursive s(v) as (select " + std::to_string(first) +
                          " union all select v + 1 from s where v < " +
                          std::to_string(first + count - 1) +
                          ") insert into t(id, txt) select v, '" + kPlainMarker +
                          "-' || v || printf('%.200c', 'x') from s");
}

class CodecVfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(register_page_codec_vfs(), SQLITE_OK);
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    path_ = dir_ + "/gallery.db";
  }

  // Opens the database through the codec layer (or another file system),
  // keyed when a key is given, temporary storage in memory.
  sqlite3* open(const char* key, const char* vfs = kPageCodecVfsName,
                const std::string& path = "") {
    sqlite3* db = nullptr;
    const std::string& p = path.empty() ? path_ : path;
    if (sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) !=
        SQLITE_OK) {
      ADD_FAILURE() << "open " << p;
      sqlite3_close(db);
      return nullptr;
    }
    if (key != nullptr) {
      EXPECT_EQ(gallery_key(db, "main", key, static_cast<int>(std::strlen(key))), SQLITE_OK);
    }
    EXPECT_EQ(exec_sql(db, "pragma temp_store=memory"), SQLITE_OK);
    return db;
  }

  // A new database with `rows` marked rows in the given journal mode.
  void create(const char* key, const std::string& journal_mode, int rows, int page_size = 4096) {
    sqlite3* db = open(key);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(exec_sql(db, "pragma page_size=" + std::to_string(page_size)), SQLITE_OK);
    ASSERT_EQ(query_text(db, "pragma journal_mode=" + journal_mode), journal_mode);
    ASSERT_EQ(exec_sql(db, "create table t(id integer primary key, txt text)"), SQLITE_OK);
    ASSERT_EQ(insert_rows(db, 1, rows), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  }

  // Row count and integrity of the database opened with the key; the error
  // code (negated) when it does not open.
  long long rows_with(const char* key, const char* vfs = kPageCodecVfsName) {
    sqlite3* db = open(key, vfs);
    if (db == nullptr) return -1;
    long long n = query_int(
        db, "select count(*) from t where txt like '" + std::string(kPlainMarker) + "-%'");
    if (n >= 0 && query_text(db, "pragma integrity_check") != "ok") n = -1000;
    sqlite3_close(db);
    return n;
  }

  void expect_enciphered_file() {
    const std::string bytes = file_bytes(path_);
    ASSERT_GE(bytes.size(), 100u);
    EXPECT_NE(bytes.compare(0, 15, "SQLite format 3"), 0);
    EXPECT_EQ(bytes.find(kPlainMarker), std::string::npos);
  }

  gallery_test::TempFolder temp_folder_{"page_codec_vfs_"};
  std::string dir_;
  std::string path_;
};

// ---- round trips ----

struct Layout {
  const char* journal_mode;
  int page_size;
};

const Layout kLayouts[] = {
    {"delete", 4096}, {"wal", 4096}, {"delete", 512}, {"wal", 1024}, {"truncate", 65536}};

TEST_F(CodecVfsTest, RoundTripKeepsPlainHeaderFields) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(std::string(layout.journal_mode) + " " + std::to_string(layout.page_size));
    std::filesystem::remove(path_);
    create(kKey, layout.journal_mode, 300, layout.page_size);
    {
      // Rewrite pages in a second transaction, through the journal.
      sqlite3* db = open(kKey);
      ASSERT_EQ(exec_sql(db, "update t set txt = txt || '!' where id % 3 = 0"), SQLITE_OK);
      ASSERT_EQ(exec_sql(db, "delete from t where id > 250"), SQLITE_OK);
      ASSERT_EQ(exec_sql(db, "vacuum"), SQLITE_OK);  // every page rewritten, the file shortened
      ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    }
    expect_enciphered_file();

    // Page size, file format versions, reserved bytes and payload fractions
    // stay readable without the key.
    const std::string bytes = file_bytes(path_);
    const int version = std::string(layout.journal_mode) == "wal" ? 2 : 1;
    const unsigned char fields[8] = {static_cast<unsigned char>(layout.page_size >> 8),
                                     static_cast<unsigned char>(layout.page_size >> 16),
                                     static_cast<unsigned char>(version),
                                     static_cast<unsigned char>(version),
                                     0,
                                     64,
                                     32,
                                     32};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16, fields, 8));
    EXPECT_EQ(bytes.size() % static_cast<size_t>(layout.page_size), 0u);

    EXPECT_EQ(rows_with(kKey), 250);
    EXPECT_EQ(rows_with(kOtherKey), -SQLITE_NOTADB);
    EXPECT_EQ(rows_with(nullptr), -SQLITE_NOTADB);
    EXPECT_EQ(rows_with(nullptr, nullptr), -SQLITE_NOTADB);
  }
}

TEST_F(CodecVfsTest, WithoutKeyFileIsPlain) {
  sqlite3* db = open(nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(gallery_key(db, "main", nullptr, 8), SQLITE_OK);
  EXPECT_EQ(gallery_key(db, "main", kKey, 0), SQLITE_OK);
  ASSERT_EQ(exec_sql(db, "create table t(id integer primary key, txt text)"), SQLITE_OK);
  ASSERT_EQ(insert_rows(db, 1, 50), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  EXPECT_EQ(file_bytes(path_).compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
  EXPECT_TRUE(file_has_marker(path_));
  EXPECT_EQ(rows_with(nullptr, nullptr), 50);
}

TEST_F(CodecVfsTest, KeyingNeedsAFileOfThisLayer) {
  EXPECT_EQ(gallery_key(nullptr, "main", kKey, 8), SQLITE_MISUSE);
  EXPECT_EQ(gallery_rekey(nullptr, "main", kKey, 8), SQLITE_MISUSE);

  sqlite3* plain = open(nullptr, nullptr);  // the default file system
  EXPECT_EQ(gallery_key(plain, "main", kKey, 8), SQLITE_MISUSE);
  EXPECT_EQ(gallery_rekey(plain, "main", kKey, 8), SQLITE_MISUSE);
  sqlite3_close(plain);

  sqlite3* memory = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE, kPageCodecVfsName),
            SQLITE_OK);
  EXPECT_EQ(gallery_key(memory, "main", kKey, 8), SQLITE_MISUSE);
  sqlite3_close(memory);
}

TEST_F(CodecVfsTest, UnknownDatabaseNameKeysMain) {
  sqlite3* db = open(nullptr);
  ASSERT_EQ(gallery_key(db, "MAIN", kKey, 8), SQLITE_OK);  // names match exactly; none does
  ASSERT_EQ(exec_sql(db, "create table t(id integer primary key, txt text)"), SQLITE_OK);
  ASSERT_EQ(insert_rows(db, 1, 20), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  expect_enciphered_file();
  EXPECT_EQ(rows_with(kKey), 20);
}

TEST_F(CodecVfsTest, MemoryMappingChangesNothing) {
  for (const char* mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(path_);
    create(kKey, mode, 200);
    sqlite3* a = open(kKey);
    sqlite3* b = open(kKey);
    ASSERT_EQ(exec_sql(a, "pragma mmap_size=268435456"), SQLITE_OK);
    ASSERT_EQ(exec_sql(b, "pragma mmap_size=268435456"), SQLITE_OK);
    EXPECT_EQ(query_int(b, "select count(*) from t"), 200);
    ASSERT_EQ(insert_rows(a, 201, 100), SQLITE_OK);
    EXPECT_EQ(query_int(b, "select count(*) from t"), 300);
    EXPECT_EQ(query_int(b, "select sum(length(txt)) from t"),
              query_int(a, "select sum(length(txt)) from t"));
    sqlite3_close(b);
    sqlite3_close(a);
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kKey), 300);
  }
}

// The engine checks its header's change counter at every transaction of a
// rollback-journal database; read deciphered, it keeps the page cache while
// nothing changed and still sees another connection's change.
TEST_F(CodecVfsTest, PageCacheSurvivesUnchangedFile) {
  create(kKey, "delete", 300);
  sqlite3* a = open(kKey);
  ASSERT_GT(query_int(a, "select sum(length(txt)) from t"), 0);
  int current = 0, highest = 0;
  sqlite3_db_status(a, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
  EXPECT_GT(query_int(a, "select sum(length(txt)) from t"), 0);
  sqlite3_db_status(a, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
  EXPECT_EQ(current, 0);

  sqlite3* b = open(kKey);
  ASSERT_EQ(exec_sql(b, "delete from t where id > 100"), SQLITE_OK);
  sqlite3_close(b);
  EXPECT_EQ(query_int(a, "select count(*) from t"), 100);
  sqlite3_close(a);
}

// Pages of a new size would be enciphered under the old size's page
// numbers: a keyed database keeps its page size, and VACUUM fails instead.
TEST_F(CodecVfsTest, PageSizeChangeIsRefused) {
  create(kKey, "delete", 400);
  sqlite3* db = open(kKey);
  ASSERT_EQ(exec_sql(db, "pragma page_size=8192"), SQLITE_OK);
  EXPECT_NE(exec_sql(db, "vacuum"), SQLITE_OK);
  sqlite3_close(db);
  db = open(kKey);
  EXPECT_EQ(query_int(db, "pragma page_size"), 4096);
  sqlite3_close(db);
  EXPECT_EQ(rows_with(kKey), 400);
}

// ---- rekey ----

TEST_F(CodecVfsTest, RekeyBothWays) {
  for (const char* mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(path_);
    create(nullptr, mode, 100);

    sqlite3* db = open(nullptr);
    EXPECT_EQ(gallery_rekey(db, "main", nullptr, 0), SQLITE_OK);  // plain stays plain
    ASSERT_EQ(gallery_rekey(db, "main", kKey, 8), SQLITE_OK);
    ASSERT_EQ(insert_rows(db, 101, 50), SQLITE_OK);  // the handle goes on with the new key
    {
      sqlite3* other = open(kKey);  // while the first still holds the file (and its WAL)
      EXPECT_EQ(query_int(other, "select count(*) from t"), 150);
      sqlite3_close(other);
    }
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kKey), 150);
    EXPECT_EQ(rows_with(nullptr, nullptr), -SQLITE_NOTADB);

    db = open(kKey);
    ASSERT_EQ(gallery_rekey(db, "main", kOtherKey, 8), SQLITE_OK);
    ASSERT_EQ(insert_rows(db, 151, 50), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kOtherKey), 200);
    EXPECT_EQ(rows_with(kKey), -SQLITE_NOTADB);

    db = open(kOtherKey);
    ASSERT_EQ(gallery_rekey(db, "main", nullptr, 0), SQLITE_OK);
    ASSERT_EQ(insert_rows(db, 201, 50), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_EQ(file_bytes(path_).compare(0, 15, "SQLite format 3"), 0);
    EXPECT_EQ(rows_with(nullptr, nullptr), 250);
  }
}

TEST_F(CodecVfsTest, RekeyedHandleRereadsPagesWithTheNewKey) {
  // A handle that has read every page, then rekeys, then reads them all
  // from the file again (its page cache cut to nothing): nothing may come
  // back deciphered with the old key's page keys.
  create(kKey, "wal", 400);
  sqlite3* db = open(kKey);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(query_text(db, "pragma integrity_check"), "ok");
  ASSERT_EQ(gallery_rekey(db, "main", kOtherKey, 8), SQLITE_OK);
  ASSERT_EQ(exec_sql(db, "pragma cache_size=0"), SQLITE_OK);
  sqlite3_db_release_memory(db);
  EXPECT_EQ(query_text(db, "pragma integrity_check"), "ok");
  EXPECT_EQ(
      query_int(db, "select count(*) from t where txt like '" + std::string(kPlainMarker) + "-%'"),
      400);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  EXPECT_EQ(rows_with(kOtherKey), 400);
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(CodecVfsTest, FailedRekeyLeavesOldKey) {
  create(kKey, "delete", 1500);
  const auto size = std::filesystem::file_size(path_);
  // The transaction's journal outgrows the file-size limit part way, after
  // the small cache has already written pages with the new key.
  const int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {size / 2, size / 2};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, kPageCodecVfsName) != SQLITE_OK)
      return 11;
    if (gallery_key(db, "main", kKey, 8) != SQLITE_OK) return 12;
    if (exec_sql(db, "pragma cache_size=4") != SQLITE_OK) return 13;
    const int rc = gallery_rekey(db, "main", kOtherKey, 8);
    if (rc == SQLITE_OK) return 14;
    // The old key still reads the file on this handle.
    if (query_int(db, "select count(*) from t") != 1500) return 15;
    sqlite3_close(db);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rows_with(kKey), 1500);
  EXPECT_EQ(rows_with(kOtherKey), -SQLITE_NOTADB);
  expect_enciphered_file();
}

// The way backups are made: the copy is keyed before the first page
// reaches it, so it is never stored in the clear.
TEST_F(CodecVfsTest, BackupIntoKeyedFile) {
  create(kKey, "wal", 500);
  const std::string copy_path = dir_ + "/copy.db";
  sqlite3* src = open(kKey);
  sqlite3* dst = open(kOtherKey, kPageCodecVfsName, copy_path);
  sqlite3_backup* backup = sqlite3_backup_init(dst, "main", src, "main");
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
  EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
  sqlite3_close(dst);
  sqlite3_close(src);

  const std::string bytes = file_bytes(copy_path);
  EXPECT_NE(bytes.compare(0, 15, "SQLite format 3"), 0);
  EXPECT_EQ(bytes.find(kPlainMarker), std::string::npos);
  path_ = copy_path;
  EXPECT_EQ(rows_with(kOtherKey), 500);
  EXPECT_EQ(rows_with(kKey), -SQLITE_NOTADB);
}

// ---- attached databases ----

std::string hex_of(const char* text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    out += kDigits[static_cast<unsigned char>(*c) >> 4];
    out += kDigits[static_cast<unsigned char>(*c) & 15];
  }
  return out;
}

// Makes `path` a database of `rows` marked rows, keyed with `key` (plain for
// null).
void make_file(const std::string& path, const char* key, int rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            kPageCodecVfsName),
            SQLITE_OK);
  if (key != nullptr) {
    ASSERT_EQ(gallery_key(db, "main", key, static_cast<int>(std::strlen(key))), SQLITE_OK);
  }
  ASSERT_EQ(exec_sql(db, "create table t(id integer primary key, txt text)"), SQLITE_OK);
  ASSERT_EQ(insert_rows(db, 1, rows), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// The number of marked rows of schema `schema`; the error code (negated)
// when they cannot be read.
long long marked_rows(sqlite3* db, const std::string& schema) {
  return query_int(db, "select count(*) from " + schema + ".t where txt like '" +
                           std::string(kPlainMarker) + "-%'");
}

std::string attach_sql(const std::string& file, const std::string& schema) {
  return "attach '" + file + "' as " + schema;
}

TEST_F(CodecVfsTest, AttachWithoutKeySharesTheMainCodec) {
  const std::string keyed = dir_ + "/keyed.db";
  const std::string fresh = dir_ + "/fresh.db";
  make_file(path_, kKey, 10);
  make_file(keyed, kKey, 30);

  sqlite3* db = open(kKey);
  ASSERT_EQ(exec_sql(db, attach_sql(keyed, "aux")), SQLITE_OK) << sqlite3_errmsg(db);
  EXPECT_EQ(marked_rows(db, "aux"), 30);
  ASSERT_EQ(exec_sql(db, "insert into aux.t(txt) select txt from main.t"), SQLITE_OK);
  // A new file attached without a key is written with the main key.
  ASSERT_EQ(exec_sql(db, attach_sql(fresh, "fresh")), SQLITE_OK);
  ASSERT_EQ(exec_sql(db, "create table fresh.t as select * from aux.t"), SQLITE_OK);
  // The attached database keeps its copy of the codec when the main one is rekeyed.
  ASSERT_EQ(gallery_rekey(db, "main", kOtherKey, 8), SQLITE_OK);
  ASSERT_EQ(exec_sql(db, "insert into aux.t(txt) select txt from main.t"), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  EXPECT_EQ(rows_with(kOtherKey), 10);
  for (const std::string& file : {keyed, fresh}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(file_has_marker(file));
    path_ = file;
    EXPECT_EQ(rows_with(kKey), file == keyed ? 50 : 40);
  }
}

TEST_F(CodecVfsTest, AttachOnAPlainMainStaysPlain) {
  const std::string keyed = dir_ + "/keyed.db";
  const std::string plain = dir_ + "/plain.db";
  make_file(path_, nullptr, 10);
  make_file(keyed, kKey, 30);
  make_file(plain, nullptr, 20);

  sqlite3* db = open(nullptr);
  ASSERT_EQ(exec_sql(db, attach_sql(plain, "plain")), SQLITE_OK);
  EXPECT_EQ(marked_rows(db, "plain"), 20);
  EXPECT_EQ(exec_sql(db, attach_sql(keyed, "keyed")), SQLITE_NOTADB);
  sqlite3_close(db);

  // Nor does a keyed main database open a file of another key.
  db = open(kOtherKey);
  EXPECT_EQ(exec_sql(db, attach_sql(keyed, "keyed")), SQLITE_NOTADB);
  sqlite3_close(db);
}

// With URI file names a database is attached with a key of its own, or
// plain with an empty one, whatever the main database's key.
TEST_F(CodecVfsTest, AttachWithItsOwnKeyThroughTheFileName) {
  const std::string other = dir_ + "/other.db";
  const std::string plain = dir_ + "/plain.db";
  make_file(path_, kKey, 10);
  make_file(other, kOtherKey, 30);
  make_file(plain, nullptr, 20);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                            kPageCodecVfsName),
            SQLITE_OK);
  ASSERT_EQ(gallery_key(db, "main", kKey, 8), SQLITE_OK);
  struct Case {
    std::string file;
    int rc;
    long long rows;  // each attach that works adds 10
  };
  const Case cases[] = {
      {"file:" + other + "?key=" + kOtherKey, SQLITE_OK, 30},
      {"file:" + other + "?hexkey=" + hex_of(kOtherKey), SQLITE_OK, 40},
      {"file:" + plain + "?key=", SQLITE_OK, 20},
      {"file:" + other + "?key=" + kKey, SQLITE_NOTADB, 0},
      {"file:" + other, SQLITE_NOTADB, 0},  // the main key
      {"file:" + other + "?hexkey=" + hex_of(kOtherKey) + "0", SQLITE_CANTOPEN, 0},
      {"file:" + other + "?hexkey=zz", SQLITE_CANTOPEN, 0},
      {"file:" + other + "?key=" + kOtherKey + "&hexkey=" + hex_of(kOtherKey), SQLITE_CANTOPEN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(exec_sql(db, attach_sql(c.file, "aux")), c.rc);
    if (c.rc != SQLITE_OK) continue;
    EXPECT_EQ(marked_rows(db, "aux"), c.rows);
    ASSERT_EQ(exec_sql(db, "insert into aux.t(txt) select txt from main.t"), SQLITE_OK);
    ASSERT_EQ(exec_sql(db, "detach aux"), SQLITE_OK);
  }
  EXPECT_EQ(marked_rows(db, "main"), 10);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  EXPECT_TRUE(file_has_marker(plain));
  EXPECT_EQ(rows_with(kKey), 10);
  path_ = other;
  EXPECT_FALSE(file_has_marker(other));
  EXPECT_EQ(rows_with(kOtherKey), 50);
  path_ = plain;
  EXPECT_EQ(rows_with(nullptr, nullptr), 30);
}

// ---- key pragmas ----

// Runs a pragma; its one result text ("" for none), or "error: <message>".
std::string pragma(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    return std::string("error: ") + sqlite3_errmsg(db);
  std::string value;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW)
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  else if (rc != SQLITE_DONE)
    value = std::string("error: ") + sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return value;
}

TEST_F(CodecVfsTest, KeyPragmasKeyTheDatabase) {
  make_file(path_, kKey, 40);
  struct Case {
    std::string sql;
    std::string answer;
    long long rows;  // then, on the same connection
  };
  const Case cases[] = {
      {"pragma key='" + std::string(kKey) + "'", "ok", 40},
      {"PRAGMA KEY = '" + std::string(kKey) + "'", "ok", 40},
      {"pragma main.key='" + std::string(kKey) + "'", "ok", 40},
      {"pragma hexkey='" + hex_of(kKey) + "'", "ok", 40},
      {"pragma hexkey='" + hex_of(kOtherKey) + "'", "ok", -SQLITE_NOTADB},
      {"pragma key='" + std::string(kOtherKey) + "'", "ok", -SQLITE_NOTADB},
      {"pragma key=''", "", -SQLITE_NOTADB},  // installs nothing
      {"pragma key", "", -SQLITE_NOTADB},
      {"pragma hexkey='6b3'", "error: hexkey: the key is not an even number of hexadecimal digits",
       -SQLITE_NOTADB},
      {"pragma hexkey='" + hex_of(kKey) + "zz'",
       "error: hexkey: the key is not an even number of hexadecimal digits", -SQLITE_NOTADB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    sqlite3* db = open(nullptr);
    EXPECT_EQ(pragma(db, c.sql), c.answer);
    EXPECT_EQ(marked_rows(db, "main"), c.rows);
    sqlite3_close(db);
  }
  EXPECT_EQ(rows_with(kKey), 40);
}

// A key set on a connection that has read pages already takes effect at
// once: a wrong key fails the next read instead of mixing two keys in one
// file.
TEST_F(CodecVfsTest, KeyPragmaOnAnOpenConnectionRereadsThePages) {
  const struct {
    const char* journal_mode;
    const char* locking_mode;  // exclusive: the engine never looks for changes by others
  } kCases[] = {
      {"delete", "normal"}, {"wal", "normal"}, {"delete", "exclusive"}, {"wal", "exclusive"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.journal_mode) + " " + c.locking_mode);
    std::filesystem::remove(path_);
    create(kKey, c.journal_mode, 300);
    sqlite3* db = open(kKey);
    ASSERT_EQ(query_text(db, std::string("pragma locking_mode=") + c.locking_mode), c.locking_mode);
    ASSERT_EQ(marked_rows(db, "main"), 300);
    EXPECT_EQ(pragma(db, "pragma key='" + std::string(kOtherKey) + "'"), "ok");
    EXPECT_EQ(marked_rows(db, "main"), -SQLITE_NOTADB);
    EXPECT_NE(insert_rows(db, 301, 10), SQLITE_OK);
    EXPECT_EQ(pragma(db, "pragma key='" + std::string(kKey) + "'"), "ok");
    ASSERT_EQ(insert_rows(db, 301, 10), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(rows_with(kKey), 310);
  }
}

TEST_F(CodecVfsTest, RekeyPragmasReencipherTheDatabase) {
  for (const char* mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(path_);
    create(nullptr, mode, 100);

    sqlite3* db = open(nullptr);
    EXPECT_EQ(pragma(db, "pragma rekey='" + std::string(kKey) + "'"), "ok");
    ASSERT_EQ(insert_rows(db, 101, 10), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kKey), 110);

    db = open(nullptr);
    EXPECT_EQ(pragma(db, "pragma key='" + std::string(kKey) + "'"), "ok");
    EXPECT_EQ(pragma(db, "pragma hexrekey='" + hex_of(kOtherKey) + "'"), "ok");
    ASSERT_EQ(insert_rows(db, 111, 10), SQLITE_OK);
    EXPECT_EQ(pragma(db, "pragma hexrekey='0'"),
              "error: hexrekey: the key is not an even number of hexadecimal digits");
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kOtherKey), 120);
    EXPECT_EQ(rows_with(kKey), -SQLITE_NOTADB);

    db = open(kOtherKey);
    EXPECT_EQ(pragma(db, "pragma rekey=''"), "");  // deciphers
    ASSERT_EQ(insert_rows(db, 121, 10), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    EXPECT_TRUE(file_has_marker(path_));
    EXPECT_EQ(rows_with(nullptr, nullptr), 130);
  }
}

// A rekey needs the connection to itself: under a running statement it
// fails and the old key stays.
TEST_F(CodecVfsTest, RekeyPragmaUnderARunningStatementFails) {
  create(kKey, "wal", 50);
  sqlite3* db = open(kKey);
  sqlite3_stmt* reading = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select id from t", -1, &reading, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
  EXPECT_EQ(pragma(db, "pragma rekey='" + std::string(kOtherKey) + "'").rfind("error: rekey: ", 0),
            0u);
  sqlite3_finalize(reading);
  ASSERT_EQ(insert_rows(db, 51, 10), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(rows_with(kKey), 60);
}

// The pragmas name the attached database they are for.
TEST_F(CodecVfsTest, KeyPragmasOnAttachedDatabases) {
  const std::string other = dir_ + "/other.db";
  const std::string fresh = dir_ + "/fresh.db";
  make_file(path_, kKey, 10);
  make_file(other, kKey, 30);

  sqlite3* db = open(kKey);
  ASSERT_EQ(exec_sql(db, attach_sql(other, "other")), SQLITE_OK);
  EXPECT_EQ(pragma(db, "pragma other.rekey='" + std::string(kOtherKey) + "'"), "ok");
  EXPECT_EQ(marked_rows(db, "other"), 30);
  // A new file attached plain gets a key of its own before its first page.
  ASSERT_EQ(exec_sql(db, attach_sql(fresh, "fresh")), SQLITE_OK);
  EXPECT_EQ(pragma(db, "pragma fresh.hexkey='" + hex_of(kOtherKey) + "'"), "ok");
  ASSERT_EQ(exec_sql(db, "create table fresh.t as select * from other.t"), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  EXPECT_EQ(rows_with(kKey), 10);
  for (const std::string& file : {other, fresh}) {
    SCOPED_TRACE(file);
    path_ = file;
    expect_enciphered_file();
    EXPECT_EQ(rows_with(kOtherKey), 30);
    EXPECT_EQ(rows_with(kKey), -SQLITE_NOTADB);
  }
}

// ---- journals after a crash ----

TEST_F(CodecVfsTest, WalRecoveryKeepsCommittedRows) {
  const struct {
    const char* name;
    bool kill;
  } kCases[] = {{"exit", false}, {"sigkill", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
    const int status = in_child([&] {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          kPageCodecVfsName) != SQLITE_OK)
        return 11;
      if (gallery_key(db, "main", kKey, 8) != SQLITE_OK) return 12;
      if (query_text(db, "pragma journal_mode=wal") != "wal") return 13;
      if (exec_sql(db, "pragma wal_autocheckpoint=0") != SQLITE_OK) return 14;
      if (exec_sql(db, "create table t(id integer primary key, txt text)") != SQLITE_OK) return 15;
      for (int i = 0; i < 20; ++i)
        if (insert_rows(db, 1 + 50 * i, 50) != SQLITE_OK) return 16;
      if (exec_sql(db, "update t set txt = txt || '?' where id % 7 = 0") != SQLITE_OK) return 17;
      // Gone between commit and checkpoint: no close.
      if (c.kill) raise(SIGKILL);
      return 0;
    });
    if (c.kill) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path_ + "-wal"));
    EXPECT_GT(std::filesystem::file_size(path_ + "-wal"), 1000u * 200u);
    EXPECT_FALSE(file_has_marker(path_));
    EXPECT_FALSE(file_has_marker(path_ + "-wal"));

    // The rows are only in the WAL: the database file alone lacks them.
    const std::string alone = dir_ + "/alone.db";
    std::filesystem::copy_file(path_, alone, std::filesystem::copy_options::overwrite_existing);
    sqlite3* copy = open(kKey, kPageCodecVfsName, alone);
    EXPECT_LT(query_int(copy, "select count(*) from t"), 1000);
    sqlite3_close(copy);

    // Without the -shm the engine rebuilds its index from the WAL, checking
    // every frame's checksum.
    std::filesystem::remove(path_ + "-shm");
    EXPECT_EQ(rows_with(kKey), 1000);
    sqlite3* db = open(kKey);
    EXPECT_EQ(query_int(db, "select count(*) from t where txt like '%?'"), 142);
    sqlite3_close(db);
  }
}

TEST_F(CodecVfsTest, RollbackJournalRestoresPages) {
  const struct {
    const char* name;
    bool crash;
  } kCases[] = {{"rollback", false}, {"crash", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    create(kKey, "delete", 600);
    long long before = 0;
    {
      sqlite3* db = open(kKey);
      before = query_int(db, "select sum(length(txt)) from t");
      sqlite3_close(db);
    }
    const int status = in_child([&] {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, kPageCodecVfsName) !=
          SQLITE_OK)
        return 11;
      if (gallery_key(db, "main", kKey, 8) != SQLITE_OK) return 12;
      // A small cache writes changed pages to the file before the commit.
      if (exec_sql(db, "pragma cache_size=4") != SQLITE_OK) return 13;
      if (exec_sql(db, "begin; update t set txt = replace(txt, 'x', 'yy')") != SQLITE_OK) return 14;
      if (c.crash) _exit(0);  // leaves a hot journal behind
      if (exec_sql(db, "rollback") != SQLITE_OK) return 15;
      if (query_int(db, "select sum(length(txt)) from t") != before) return 16;
      sqlite3_close(db);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    if (c.crash) {
      ASSERT_TRUE(std::filesystem::exists(path_ + "-journal"));
      EXPECT_FALSE(file_has_marker(path_ + "-journal"));
    }
    EXPECT_FALSE(file_has_marker(path_));
    EXPECT_EQ(rows_with(kKey), 600);
    sqlite3* db = open(kKey);
    EXPECT_EQ(query_int(db, "select sum(length(txt)) from t"), before);
    sqlite3_close(db);
    EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
  }
}

}  // namespace
}  // namespace gallery
