/*
 * Runs the csv virtual table in an in-memory SQLite connection and checks its rows, column names
 * and error texts. Tests build temp.t through create() or create_with_data() and read it with
 * query(). Both paths leave the connection's last message in message_, so a test must compare it
 * before the next call replaces it. Bad arguments are refused when the table is created, while the
 * malformed records tested here are met when the rows are read.
 */
#include "storage/csv_module.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace gallery {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// An in-memory connection with the csv module.
class CsvModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Registers the module on this connection, which must happen before a "create virtual table"
    // can name csv.
    ASSERT_EQ(sqlite3_csv_init(db_, nullptr, nullptr), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  // Creates temp.t with the given arguments; returns the engine's code and
  // keeps its message.
  int create(const std::string& args) {
    // Lets one test call create() repeatedly; "if exists" covers the first call, when there is no
    // table to drop.
    sqlite3_exec(db_, "drop table if exists temp.t", nullptr, nullptr, nullptr);
    std::string sql = "create virtual table temp.t using csv(" + args + ")";
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    message_ = sqlite3_errmsg(db_);
    return rc;
  }

  // create() with data= quoted by the engine.
  int create_with_data(const std::string& data, const std::string& more = "") {
    // %Q adds the outer single quotes and doubles those inside, so the text stays one argument.
    // The caller's extra arguments are appended as they are and must bring their own leading
    // comma.
    char* quoted = sqlite3_mprintf("%Q", data.c_str());
    std::string args = std::string("data=") + quoted + more;
    sqlite3_free(quoted);
    return create(args);
  }

  // Every row of a query, NULL written as "<null>"; on failure the rows read
  // so far, with the message kept.
  Rows query(const std::string& sql, int* rc_out = nullptr) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    // A failed prepare skips the loop. Inside it rc holds the step's result, so it is set back to
    // SQLITE_OK after a row to go on, and otherwise keeps the code that ended the reading.
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        // The text is copied into a string here because SQLite's pointer is good only until the
        // next step or finalize.
        row.push_back(t == nullptr ? "<null>" : reinterpret_cast<const char*>(t));
      }
      rows.push_back(row);
      rc = SQLITE_OK;
    }
    message_ = sqlite3_errmsg(db_);
    // An unfinalized statement would make sqlite3_close() in TearDown return SQLITE_BUSY and leave
    // the connection open. The message is taken first, while it still belongs to the query.
    sqlite3_finalize(stmt);
    // A full read ends with SQLITE_DONE, reported as SQLITE_OK so that callers compare against a
    // single success code.
    if (rc_out != nullptr) *rc_out = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return rows;
  }

  sqlite3* db_ = nullptr;
  std::string message_;
};

TEST_F(CsvModuleTest, HeaderNamesTheColumns) {
  // In the second record the doubled quotes stand for one quote each, so the field reads b,"q"
  // with its comma kept. The header takes no rowid: ann is row 1.
  ASSERT_EQ(create_with_data("name,age\nann,3\n\"b,\"\"q\"\"\",4\n", ", header=yes"), SQLITE_OK)
      << message_;
  EXPECT_EQ(query("select name from pragma_table_info('t') order by cid"),
            (Rows{{"name"}, {"age"}}));
  EXPECT_EQ(query("select rowid, name, age, typeof(age) from t"),
            (Rows{{"1", "ann", "3", "text"}, {"2", "b,\"q\"", "4", "text"}}));
  // A second scan reads the data again from the start.
  EXPECT_EQ(query("select count(*) from t"), (Rows{{"2"}}));
}

TEST_F(CsvModuleTest, RecordsFollowRfc4180) {
  struct Case {
    const char* data;
    const char* more;
    Rows rows;
  } cases[] = {
      {"a,b\r\nc,d", "", {{"a", "b"}, {"c", "d"}}},
      {"a,b\n", "", {{"a", "b"}}},                   // no row after the last line end
      {"a,b\rc,d\r", "", {{"a", "b"}, {"c", "d"}}},  // CR alone ends a record
      {"\"x\r\ny\",z\n", "", {{"x\r\ny", "z"}}},     // line end inside quotes
      {"\"\"\"\",\"\"\n", "", {{"\"", ""}}},         // doubled quote; empty quoted field
      {"a,,\n", "", {{"a", "", ""}}},
      {"a\"b,c\n", "", {{"a\"b", "c"}}},                // a quote inside an unquoted field
      {"a,b\nc\n", "", {{"a", "b"}, {"c", "<null>"}}},  // short record: NULL
      {"a,b,c\n", ", columns=2", {{"a", "b"}}},         // extra fields ignored
      {"a\n\nb\n", "", {{"a"}, {""}, {"b"}}},           // an empty line is one empty field
      {"h1,h2\n", ", header=on", {}},
      {"", ", columns=2", {}},
  };
  // The table is made anew for each case, so the column count follows that case's data or its
  // columns= argument. With "a,b\nc\n" the first record gives two columns, and the second record
  // fills just one of them.
  for (const Case& c : cases) {
    ASSERT_EQ(create_with_data(c.data, c.more), SQLITE_OK) << c.data << ": " << message_;
    EXPECT_EQ(query("select * from t"), c.rows) << c.data;
  }
}

TEST_F(CsvModuleTest, MalformedInputFailsWithTheLine) {
  ASSERT_EQ(create_with_data("a,b\nc,\"open\nmore\n", ", columns=2"), SQLITE_OK);
  int rc = 0;
  query("select * from t", &rc);
  EXPECT_EQ(rc, SQLITE_ERROR);
  EXPECT_EQ(message_, "csv: line 2: unterminated quoted field");

  ASSERT_EQ(create_with_data("\"a\"b,c\n", ", columns=2"), SQLITE_OK);
  query("select * from t", &rc);
  EXPECT_EQ(rc, SQLITE_ERROR);
  EXPECT_EQ(message_, "csv: line 1: unexpected character after a closing quote");
}

TEST_F(CsvModuleTest, BadArgumentsAreRefused) {
  // The argument 99999 is above 32767, the highest column limit SQLite can be built with, so it is
  // refused whatever limit applies. Empty data is refused here because nothing gives the column
  // count; with columns=2 it makes a table without rows.
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"header=yes", "csv: exactly one of filename= and data= is required"},
      {"data='a', filename='x'", "csv: exactly one of filename= and data= is required"},
      {"data='a', data='b'", "csv: parameter 'data' given twice"},
      {"data='a', colour=red", "csv: unknown parameter 'colour'"},
      {"data='a', header", "csv: parameter 'header' needs a value"},
      {"data='a', header=maybe", "csv: header= must be yes or no"},
      {"data='a', columns=0", "csv: columns= must be a positive number within the column limit"},
      {"data='a', columns=99999",
       "csv: columns= must be a positive number within the column limit"},
      {"data=''", "csv: the input is empty; give the number of columns with columns="},
      {"filename='/nonexistent/x.csv'", "csv: cannot open '/nonexistent/x.csv'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.args), SQLITE_ERROR) << c.args;
    EXPECT_EQ(message_, c.message) << c.args;
  }
}

TEST_F(CsvModuleTest, ReadsAFileAndTakesAGivenSchema) {
  gallery_test::TempFolder folder("csv_module_test.");
  ASSERT_FALSE(folder.path().empty());
  // The apostrophe tests the quoting: %Q writes it doubled, and the module has to turn it back
  // into one to find the file.
  std::string path = folder.path() + "/it's.csv";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("id,label\r\n7,seven\r\n8,\"eight, ate\"\r\n", f);
  // Closing writes out the buffered text, which must be on disk before the module opens the file.
  std::fclose(f);

  char* quoted = sqlite3_mprintf("%Q", path.c_str());
  std::string file_arg = std::string("filename=") + quoted;
  sqlite3_free(quoted);
  // The given schema names the columns n and s in place of id and label, while header=true still
  // keeps the first line out of the rows.
  ASSERT_EQ(create(file_arg + ", header=true, schema='CREATE TABLE x(n INTEGER, s)'"), SQLITE_OK)
      << message_;
  EXPECT_EQ(query("select name from pragma_table_info('t') order by cid"), (Rows{{"n"}, {"s"}}));
  EXPECT_EQ(query("select n + 1, s from t where n = 8"), (Rows{{"9", "eight, ate"}}));
}

TEST_F(CsvModuleTest, NotUsableFromAView) {
  ASSERT_EQ(sqlite3_exec(db_, "create virtual table main.m using csv(data='1')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // Creating the view succeeds because SQLite does not resolve the view's select until the view is
  // used.
  ASSERT_EQ(sqlite3_exec(db_, "create view v as select * from m", nullptr, nullptr, nullptr),
            SQLITE_OK);
  int rc = 0;
  query("select * from v", &rc);
  EXPECT_EQ(rc, SQLITE_ERROR);
  EXPECT_EQ(message_, "unsafe use of virtual table \"m\"");
  // The direct select still works, so the refusal concerns the way through the view and not the
  // table itself.
  EXPECT_EQ(query("select * from m"), (Rows{{"1"}}));
}

}  // namespace
}  // namespace gallery
