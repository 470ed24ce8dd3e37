// The backup step: a whole database arrives in the destination, and a copy
// the engine refuses is reported as a failure.
#include "storage/database_copy.h"

#include <gtest/gtest.h>

#include <string>

namespace gallery {
namespace {

class DatabaseCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &from_), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(":memory:", &to_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(from_, "create table t (v); insert into t values ('a'), ('b')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close(from_);
    sqlite3_close(to_);
  }

  sqlite3* from_ = nullptr;
  sqlite3* to_ = nullptr;
};

TEST_F(DatabaseCopyTest, CopiesEveryRow) {
  ASSERT_EQ(sqlite3_exec(to_, "create table old (x)", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(copy_database(to_, "main", from_, "main"), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(to_, "select group_concat(v) from t", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), "a,b");
  sqlite3_finalize(stmt);
  // The destination's own tables are replaced, not kept beside the copy.
  EXPECT_NE(sqlite3_exec(to_, "select * from old", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST_F(DatabaseCopyTest, RefusedCopyIsAFailure) {
  EXPECT_EQ(copy_database(from_, "main", from_, "main"), SQLITE_ERROR);  // onto itself
  EXPECT_EQ(copy_database(to_, "main", from_, "nosuch"), SQLITE_ERROR);
}

}  // namespace
}  // namespace gallery
