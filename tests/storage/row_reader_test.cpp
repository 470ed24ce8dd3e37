/*
 * Checks how rows of a real SQLite database become image records, and how single cells turn into
 * numbers and text. Each fixture test gets its own in-memory database with the gallery schema; it
 * inserts rows with exec, steps a select to its first row and compares what the readers return.
 * Reading a cell needs a statement that stands on a row, so every statement goes through first_row
 * and is finalized before the database closes.
 */
#include "storage/row_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/database_creation.h"
#include "support/gallery_db_fixture.h"

namespace gallery {
namespace {

// An in-memory gallery database made from the schema file.
class RowReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    std::string error;
    ASSERT_EQ(apply_gallery_schema(db_, gallery_test::read_gallery_schema(), &error), SQLITE_OK)
        << error;
  }
  // Runs even when SetUp stopped at a failed assertion. A statement still open here would make
  // sqlite3_close refuse with SQLITE_BUSY and leave the connection open.
  void TearDown() override { sqlite3_close(db_); }

  // A failed assertion leaves only this helper, not the calling test, which goes on with its own
  // checks.
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }

  // Steps `sql` to its first row; the caller finalizes.
  sqlite3_stmt* first_row(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    // EXPECT rather than ASSERT, since the fatal form returns without a value and so compiles only
    // in void functions.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    return stmt;
  }

  // The image of the given id, read through the image select list.
  ImageRecord image(int id) {
    // The select list is joined straight to "from", so it has to end in a separator.
    sqlite3_stmt* stmt = first_row(std::string("select ") + kImageSelectList +
                                   "from _images a where a.id = " + std::to_string(id));
    ImageRecord r;
    EXPECT_EQ(read_image_row(stmt, &r), 0);
    sqlite3_finalize(stmt);
    return r;
  }

  sqlite3* db_ = nullptr;
};

// Distinct values in every column catch a field read from the wrong one.
TEST_F(RowReaderTest, EveryFieldComesFromItsColumn) {
  // The date values lie above the 32-bit range, so a read through a 32-bit integer would show up
  // as well as a swapped column.
  exec(
      "insert into _images (id, file, date_available, date_creation, name, comment, author, hit,"
      " filesize, width, height, coi, representative_ext, date_metadata_update, rating_score,"
      " path, storage_category_id, level, md5sum, added_by, rotation, latitude, longitude,"
      " lastmodified, date_creation_day, ratio, ext, duration) values (41, 'f.jpg',"
      " 1000000000001, 1000000000002, 'N', 'C', 'A', 3, 4, 5, 6, 'c7', 'r8', 1000000000009,"
      " 10.5, '/_upload/p', 12, 13, '14', 'ab', 16, 48.8566, 2.3522, 1000000000019,"
      " 1000000000020, 1.5, 'jpg', 23)");
  ImageRecord r = image(41);
  EXPECT_EQ(r.id, "41");
  EXPECT_EQ(r.file, "f.jpg");
  EXPECT_EQ(r.date_available, 1000000000001);
  EXPECT_EQ(r.date_creation, 1000000000002);
  EXPECT_EQ(r.name, "N");
  EXPECT_EQ(r.comment, "C");
  EXPECT_EQ(r.author, "A");
  EXPECT_EQ(r.hit, 3);
  EXPECT_EQ(r.filesize, 4);
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 6);
  EXPECT_EQ(r.coi, "c7");
  EXPECT_EQ(r.representative_ext, "r8");
  EXPECT_EQ(r.date_metadata_update, 1000000000009);
  EXPECT_EQ(r.rating_score, 10.5);
  EXPECT_EQ(r.path, "/_upload/p");
  EXPECT_EQ(r.storage_category_id, "12");
  EXPECT_EQ(r.level, 13);
  EXPECT_EQ(r.md5sum, "14");
  EXPECT_EQ(r.added_by, "ab");
  EXPECT_EQ(r.rotation, 16);
  EXPECT_EQ(r.latitude, 48.8566f);  // the float nearest to the stored value
  EXPECT_EQ(r.longitude, 2.3522f);
  EXPECT_EQ(r.lastmodified, 1000000000019);
  EXPECT_EQ(r.date_creation_day, 1000000000020);
  EXPECT_EQ(r.ratio, 1.5f);
  EXPECT_EQ(r.ext, "jpg");
  EXPECT_EQ(r.duration, 23);
}

// A dot in first place does not count as an end: ".hidden" stays whole instead of becoming empty.
// An empty name is treated like NULL, and a name that is set wins over the file.
TEST_F(RowReaderTest, EmptyNameBecomesTheFileNameUpToItsFirstDot) {
  struct Case {
    const char* file;
    const char* name;  // nullptr: NULL
    const char* want;
  } cases[] = {
      {"IMG_0012.JPG", nullptr, "IMG_0012"}, {"archive.tar.gz", nullptr, "archive"},
      {".hidden", nullptr, ".hidden"},       {"README", "", "README"},
      {"a.jpg", "Title", "Title"},           {"", nullptr, ""},
  };
  int id = 1;
  for (const Case& c : cases) {
    // %Q quotes and escapes the string, and writes a bare NULL for a null pointer, which gives the
    // NULL names of the table above.
    char* sql = sqlite3_mprintf("insert into _images (id, file, name) values (%d, %Q, %Q)", id,
                                c.file, c.name);
    exec(sql);
    sqlite3_free(sql);
    EXPECT_EQ(image(id).name, c.want) << c.file;
    ++id;
  }
}

// Only the exact text "0" is dropped; "00" stays, so the comparison is by text and not by number.
TEST_F(RowReaderTest, CoverMarkerZeroReadsAsEmpty) {
  exec(
      "insert into _images (id, file, coi) values (1, 'a', '0'), (2, 'b', '1'), (3, 'c', NULL),"
      " (4, 'd', '00')");
  EXPECT_EQ(image(1).coi, "");
  EXPECT_EQ(image(2).coi, "1");
  EXPECT_EQ(image(3).coi, "");
  EXPECT_EQ(image(4).coi, "00");
}

TEST_F(RowReaderTest, NullNumbersReadAsZeroAndTextNumbersByTheirLeadingPart) {
  exec(
      "insert into _images (id, file, hit, duration, latitude) values (1, 'a.jpg', NULL, '12.7',"
      " '48.8566')");
  ImageRecord r = image(1);
  EXPECT_EQ(r.duration, 12);
  EXPECT_EQ(r.latitude, 48.8566f);
  EXPECT_EQ(r.hit, 0);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.date_creation, 0);
  EXPECT_EQ(r.rating_score, 0.0);
  EXPECT_EQ(r.ratio, 0.0f);
  EXPECT_EQ(r.comment, "");
  EXPECT_EQ(r.md5sum, "");
}

// Integers drop the fraction toward zero and clamp to the range of their type: 3000000000 fits 64
// bits but gives INT32_MAX in 32. Text is read by its leading part, so '1e3' is 1 as an integer,
// which stops at the "e", but 1000 as a double. The blob x'3132' holds the characters "12" and
// reads like that text.
TEST_F(RowReaderTest, CellHelpersAtTheEdges) {
  struct Case {
    const char* expr;
    int64_t i64;
    int32_t i32;
    double d;
  } cases[] = {
      {"NULL", 0, 0, 0.0},
      {"'12.7'", 12, 12, 12.7},
      {"12.7", 12, 12, 12.7},
      {"-12.7", -12, -12, -12.7},
      {"'  42abc'", 42, 42, 42.0},
      {"'abc'", 0, 0, 0.0},
      {"''", 0, 0, 0.0},
      {"'1e3'", 1, 1, 1000.0},
      {"x'3132'", 12, 12, 12.0},
      {"3000000000", 3000000000, INT32_MAX, 3e9},
      {"-3000000000", -3000000000, INT32_MIN, -3e9},
      {"'99999999999999999999'", INT64_MAX, INT32_MAX, 1e20},
      {"'-99999999999999999999'", INT64_MIN, INT32_MIN, -1e20},
      {"1e300", INT64_MAX, INT32_MAX, 1e300},
      {"-1e300", INT64_MIN, INT32_MIN, -1e300},
  };
  for (const Case& c : cases) {
    sqlite3_stmt* stmt = first_row(std::string("select ") + c.expr);
    EXPECT_EQ(cell_int64(stmt, 0), c.i64) << c.expr;
    EXPECT_EQ(cell_int(stmt, 0), c.i32) << c.expr;
    EXPECT_EQ(cell_double(stmt, 0), c.d) << c.expr;
    sqlite3_finalize(stmt);
  }
  // Unlike the integers, a float out of range becomes infinity and is not clamped. The blob has a
  // zero byte in the middle, so its text must be taken by byte length; reading up to the
  // terminator would give just "a".
  sqlite3_stmt* stmt = first_row("select 1e300, -1e300, NULL, 'it''s', x'610062'");
  EXPECT_EQ(cell_float(stmt, 0), HUGE_VALF);
  EXPECT_EQ(cell_float(stmt, 1), -HUGE_VALF);
  EXPECT_EQ(cell_text(stmt, 2), "");
  EXPECT_EQ(cell_text(stmt, 3), "it's");
  EXPECT_EQ(cell_text(stmt, 4), std::string("a\0b", 3));
  sqlite3_finalize(stmt);
}

TEST_F(RowReaderTest, TooFewColumnsLeaveTheRecordUntouched) {
  exec("insert into _images (id, file) values (1, 'a.jpg')");
  sqlite3_stmt* stmt = first_row("select id, file from _images");
  ImageRecord r;
  // Differs from the stored 'a.jpg', so a reader that filled some fields before noticing the
  // missing columns would be caught.
  r.file = "kept";
  EXPECT_EQ(read_image_row(stmt, &r), SQLITE_RANGE);
  EXPECT_EQ(r.file, "kept");
  sqlite3_finalize(stmt);
}

// The text comes back both as the return value and in the caller's string. No database is opened,
// so the fixture is not needed.
TEST(SqlResultText, GivesTheEngineText) {
  std::string out;
  EXPECT_EQ(sql_result_text(&out, SQLITE_BUSY), "database is locked");
  EXPECT_EQ(out, "database is locked");
  EXPECT_EQ(sql_result_text(&out, SQLITE_READONLY), "attempt to write a readonly database");
}

}  // namespace
}  // namespace gallery
