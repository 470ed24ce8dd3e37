// The statement helper and the write batch against a real database: bound
// values arrive intact, failures are kept and reported, a batch rolls back
// and never ends a transaction it did not open.
#include "storage/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/database_connection.h"
#include "support/gallery_db_fixture.h"

namespace gallery {
namespace {

using StatementTest = gallery_test::GalleryDbFixture;

TEST_F(StatementTest, BoundTextsArriveIntact) {
  // Spliced into the SQL text, this value would close the literal and drop _tags; the count in
  // sqlite_master at the end shows that it was stored as plain data.
  const std::string hostile = "x'); DROP TABLE _tags;--";
  // The explicit length keeps all three bytes; built from the bare literal, the string would stop
  // at the NUL and hold just "a".
  const std::string with_nul("a\0b", 3);
  Statement insert(handle_, "insert into _config (param, value) values (?1, ?2)");
  insert.bind_text(1, hostile);
  insert.bind_text(2, with_nul);
  ASSERT_EQ(insert.run(), SQLITE_OK);

  // typeof(?1) gives the storage class of the bound value, so the test can tell an empty text
  // ("text") from a NULL ("null").
  Statement query(handle_, "select param, value, typeof(?1) from _config where param = ?2");
  query.bind_text(1, std::string_view());  // empty view: "", not NULL
  query.bind_text(2, hostile);
  ASSERT_EQ(query.step(), SQLITE_ROW);
  EXPECT_EQ(query.column_text(0), hostile);
  EXPECT_EQ(query.column_text(1), with_nul);
  EXPECT_EQ(query.column_text(2), "text");
  EXPECT_EQ(query.step(), SQLITE_DONE);
  EXPECT_EQ(value("select count(*) from sqlite_master where name = '_tags'"), "1");
}

TEST_F(StatementTest, ResetRunsAgainWithNewValues) {
  Statement insert(handle_, "insert into _history (date, user_id) values (?1, ?2)");
  insert.bind_int64(1, 10);
  insert.bind_text(2, "a");
  ASSERT_EQ(insert.run(), SQLITE_OK);
  // The reset has to clear the bindings as well as rewind: sqlite3_reset alone keeps them, and the
  // second row would then read "20|a".
  insert.reset();
  insert.bind_int64(1, 20);  // ?2 is cleared: NULL
  ASSERT_EQ(insert.run(), SQLITE_OK);
  EXPECT_EQ(rows("select date, user_id from _history order by id"),
            (std::vector<std::string>{"10|a", "20|<null>"}));
}

TEST_F(StatementTest, IdListSelectsExactlyItsIds) {
  exec("insert into _tags (name) values ('a'), ('b'), ('c'), ('d')");
  struct IdCase {
    IdList ids;
    std::vector<std::string> names;
  };
  // An empty list must select nothing rather than everything. In {3, 3, 99} the repeated 3 yields
  // "c" once, because "in" tests membership, and 99 matches no row.
  const IdCase cases[] = {{{2, 4}, {"b", "d"}}, {{}, {}}, {{3, 3, 99}, {"c"}}};
  for (const IdCase& c : cases) {
    Statement query(handle_,
                    "select name from _tags where id in (select value from json_each(?1))"
                    " order by id");
    // The whole list travels as one JSON array in ?1, so the SQL text is the same for any number
    // of ids.
    query.bind_id_list(1, c.ids);
    std::vector<std::string> names;
    ASSERT_EQ(read_all_rows(query, &names, [](const Statement& s) { return s.column_text(0); }),
              SQLITE_OK);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(StatementTest, PrepareAndBindFailuresAreKeptUntilStep) {
  Statement missing(handle_, "select * from no_such_table");
  EXPECT_EQ(missing.status(), SQLITE_ERROR);
  missing.bind_int64(1, 5);  // ignored: nothing to bind to
  EXPECT_EQ(missing.step(), SQLITE_ERROR);
  // The text comes from the connection's last error, so this call has to come before another
  // statement on the handle replaces it.
  log_sql_error("some_method", handle_);

  Statement range(handle_, "select ?1");
  // The statement has the single parameter ?1, so index 2 is out of range. run() then hands back
  // the bind error instead of executing with ?1 left NULL.
  range.bind_int64(2, 5);
  EXPECT_EQ(range.status(), SQLITE_RANGE);
  EXPECT_EQ(range.run(), SQLITE_RANGE);

  // One line is expected although two statements failed: a failing bind or run writes no log entry
  // by itself, and log_sql_error was called just for the first.
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"some_method\tno such table: no_such_table"}));
}

TEST_F(StatementTest, NullHandleIsMisuseAndLogged) {
  Statement statement(nullptr, "select 1");
  EXPECT_EQ(statement.status(), SQLITE_MISUSE);
  statement.bind_text(1, "x");
  EXPECT_EQ(statement.step(), SQLITE_MISUSE);
  Transaction batch(nullptr);
  EXPECT_EQ(batch.status(), SQLITE_MISUSE);
  EXPECT_EQ(batch.commit(), SQLITE_MISUSE);
  // With no connection to ask for a message, the logged text is SQLite's general one for the code.
  // The code is also returned, so a caller can report and return in one expression.
  EXPECT_EQ(report_sql_error("m", nullptr, SQLITE_MISUSE), SQLITE_MISUSE);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"m\tbad parameter or other API misuse"}));
}

// A read stopped through sqlite3_interrupt was stopped on purpose: its
// error is handed back and not logged; the next error of the connection is.
TEST_F(StatementTest, InterruptedReadIsNotLogged) {
  Statement counting(handle_,
                     "with recursive n(i) as (select 1 union all select i + 1 from n)"
                     " select i from n");
  ASSERT_EQ(counting.step(), SQLITE_ROW);
  // An interrupt acts on statements that are running, so the step before it is needed. The
  // recursive query has no end of its own, which leaves the interrupt as the way it stops.
  sqlite3_interrupt(handle_);
  EXPECT_EQ(counting.step(), SQLITE_INTERRUPT);
  log_sql_error("counting", handle_);
  counting.reset();
  Statement missing(handle_, "select * from no_such_table");
  EXPECT_EQ(missing.step(), SQLITE_ERROR);
  log_sql_error("missing", handle_);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"missing\tno such table: no_such_table"}));
}

// ---- kept statements ----

constexpr char kInsertHistory[] = "insert into _history (date, user_id) values (?1, ?2)";
constexpr char kSelectHistory[] = "select date from _history order by id";

TEST_F(StatementTest, KeptStatementIsPreparedOnceAndLeftClean) {
  StatementCache cache;
  sqlite3_stmt* kept = nullptr;
  for (int date : {10, 20}) {
    Statement insert(&cache, handle_, kInsertHistory);
    // The first pass records the raw statement and the second compares with it: the same pointer
    // means that the cache handed back the prepared statement.
    if (kept == nullptr) kept = insert.get();
    EXPECT_EQ(insert.get(), kept);
    insert.bind_int64(1, date);
    if (date == 10) insert.bind_text(2, "a");  // not carried into the next use
    ASSERT_EQ(insert.run(), SQLITE_OK);
  }
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(rows("select date, user_id from _history order by id"),
            (std::vector<std::string>{"10|a", "20|<null>"}));

  // A read left before its end holds no read of the file once done.
  sqlite3_stmt* read = nullptr;
  {
    Statement query(&cache, handle_, kSelectHistory);
    // The table holds two rows by now, so a single step leaves the select unfinished and still
    // busy when its scope ends.
    ASSERT_EQ(query.step(), SQLITE_ROW);
    read = query.get();
    EXPECT_NE(sqlite3_stmt_busy(read), 0);
  }
  EXPECT_EQ(cache.size(), 2u);
  // The raw pointer may still be used here because the cache owns the statement; had the end of
  // the scope finalised it, this call would touch freed memory.
  EXPECT_EQ(sqlite3_stmt_busy(read), 0);
  EXPECT_NE(sqlite3_next_stmt(handle_, nullptr), nullptr);  // kept, not finalised
}

TEST_F(StatementTest, KeptStatementInUseIsPreparedApartForANestedCall) {
  exec("insert into _history (date) values (1), (2)");
  StatementCache cache;
  Statement outer(&cache, handle_, kSelectHistory);
  ASSERT_EQ(outer.step(), SQLITE_ROW);
  {
    Statement inner(&cache, handle_, kSelectHistory);
    // Sharing one statement would let the inner step move the outer read on: the inner would see 2
    // instead of 1, and the outer would find no row left.
    EXPECT_NE(inner.get(), outer.get());
    ASSERT_EQ(inner.step(), SQLITE_ROW);
    EXPECT_EQ(inner.column_int64(0), 1);
  }
  // The outer read goes on where it was.
  ASSERT_EQ(outer.step(), SQLITE_ROW);
  EXPECT_EQ(outer.column_int64(0), 2);
  // The statement prepared for the nested call is not added to the cache, so one entry remains.
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(StatementTest, KeptStatementsFollowTheirConnectionAndLetItClose) {
  sqlite3* other = nullptr;
  ASSERT_EQ(
      open_keyed_database(sqlite3_db_filename(handle_, "main"), SQLITE_OPEN_READWRITE, &other),
      SQLITE_OK);
  StatementCache cache;
  {
    Statement insert(&cache, other, kInsertHistory);
    insert.bind_int64(1, 5);
    ASSERT_EQ(insert.run(), SQLITE_OK);
  }
  // Another connection: the statements of the first are finalised.
  {
    // A prepared statement belongs to the connection that made it, so the same SQL on another
    // handle must be prepared anew, not taken from the cache.
    Statement insert(&cache, handle_, kInsertHistory);
    insert.bind_int64(1, 6);
    ASSERT_EQ(insert.run(), SQLITE_OK);
  }
  EXPECT_EQ(cache.size(), 1u);
  // sqlite3_close answers SQLITE_BUSY while a statement of the connection is not finalised, so
  // SQLITE_OK proves that the cache let go of it.
  EXPECT_EQ(sqlite3_close(other), SQLITE_OK);  // nothing of it kept
  EXPECT_EQ(rows("select date from _history order by id"), (std::vector<std::string>{"5", "6"}));

  // A statement that cannot be prepared is reported and not kept.
  Statement missing(&cache, handle_, "select * from no_such_table");
  EXPECT_EQ(missing.status(), SQLITE_ERROR);
  EXPECT_EQ(missing.step(), SQLITE_ERROR);
  EXPECT_EQ(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(StatementTest, ReadAllRowsAppendsNothingWhenAStepFails) {
  // json() accepts '1' and fails on 'not json', so the error comes after one row has already been
  // read.
  exec("create table j (t text); insert into j values ('1'), ('not json')");
  Statement query(handle_, "select json(t) from j order by rowid");
  // The entry already present tells "nothing appended" apart from "cleared": neither the good
  // first row nor an emptied vector would match.
  std::vector<std::string> out = {"kept"};
  int rc = read_all_rows(query, &out, [](const Statement& s) { return s.column_text(0); });
  EXPECT_EQ(rc, SQLITE_ERROR);
  EXPECT_EQ(out, (std::vector<std::string>{"kept"}));
}

TEST_F(StatementTest, BatchCommitsOrRollsBack) {
  {
    Transaction batch(handle_);
    ASSERT_EQ(batch.status(), SQLITE_OK);
    exec("insert into _tags (name) values ('kept')");
    EXPECT_EQ(batch.commit(), SQLITE_OK);
  }
  {
    // This batch leaves its scope without commit(), and its destructor rolls the insert back.
    Transaction batch(handle_);
    ASSERT_EQ(batch.status(), SQLITE_OK);
    exec("insert into _tags (name) values ('dropped')");
  }
  EXPECT_EQ(rows("select name from _tags"), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(sqlite3_get_autocommit(handle_), 1);
}

// A batch made inside an open transaction is a part of it: its own
// rollback undoes only its writes, its commit leaves them to the outer one.
TEST_F(StatementTest, BatchInsideAnOpenTransactionIsAPartOfIt) {
  exec("begin");
  exec("insert into _tags (name) values ('outer')");
  {
    // SQLite refuses a BEGIN inside an open transaction, so an OK status here means that the batch
    // nests without issuing one.
    Transaction batch(handle_);
    EXPECT_EQ(batch.status(), SQLITE_OK);
    exec("insert into _tags (name) values ('dropped')");
  }
  {
    Transaction batch(handle_);
    exec("insert into _tags (name) values ('kept')");
    EXPECT_EQ(batch.commit(), SQLITE_OK);
  }
  // Autocommit is still 0 after one batch rolled back and another committed: neither ended the
  // outer transaction, whose rollback then also discards the committed 'kept'.
  EXPECT_EQ(sqlite3_get_autocommit(handle_), 0);
  exec("rollback");
  EXPECT_TRUE(rows("select name from _tags").empty());

  exec("begin");
  {
    Transaction batch(handle_);
    exec("insert into _tags (name) values ('kept')");
    EXPECT_EQ(batch.commit(), SQLITE_OK);
  }
  exec("commit");
  EXPECT_EQ(rows("select name from _tags"), (std::vector<std::string>{"kept"}));
}

TEST_F(StatementTest, FailedCommitIsReportedAndRolledBack) {
  // A reader on another connection holds its shared lock, so COMMIT cannot
  // take the exclusive lock.
  sqlite3* reader = open_second();
  // A plain BEGIN takes no lock until the first read, so the select is what makes the reader hold
  // its shared lock.
  ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from _tags;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    Transaction batch(handle_);
    ASSERT_EQ(batch.status(), SQLITE_OK);
    exec("insert into _tags (name) values ('lost')");
    EXPECT_EQ(batch.commit(), SQLITE_BUSY);
  }
  // A COMMIT that fails with SQLITE_BUSY leaves the transaction open in SQLite, so autocommit is
  // back to 1 only because the batch rolled it back.
  EXPECT_EQ(sqlite3_get_autocommit(handle_), 1);
  sqlite3_exec(reader, "commit", nullptr, nullptr, nullptr);
  EXPECT_EQ(value("select count(*) from _tags"), "0");
}

TEST(SqlPlaceholdersTest, Counts) {
  // Commas stand between the marks, never after the last: 3 gives three marks and two commas, and
  // 0 gives an empty text.
  EXPECT_EQ(sql_placeholders(0), "");
  EXPECT_EQ(sql_placeholders(1), "?");
  EXPECT_EQ(sql_placeholders(3), "?,?,?");
}

}  // namespace
}  // namespace gallery
