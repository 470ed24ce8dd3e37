// The schema file, applied by the creation logic: every table and column the
// program's SQL uses, their affinities, the unique keys of the link tables,
// the seed rows, and a few statements of the data-access objects that rely
// on the schema's shape.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storage/database_creation.h"
#include "support/gallery_db_fixture.h"
#include "support/temp_folder.h"

namespace gallery {
namespace {

// A gallery database created by create_gallery_database in a temporary folder.
class SchemaTest : public ::testing::Test {
 protected:
  // A failed ASSERT ends SetUp and makes gtest skip the test body, but TearDown still runs. The
  // order matters: the folder must exist before the path is built from it, and the file must be
  // created before it is opened.
  void SetUp() override {
    ASSERT_FALSE(temp_folder_.path().empty());
    dir_ = temp_folder_.path();
    path_ = dir_ + "/gallery.db";
    std::string error;
    ASSERT_EQ(create_gallery_database(path_, gallery_test::read_gallery_schema(), &error),
              SQLITE_OK)
        << error;
    // Opened without SQLITE_OPEN_CREATE, so a creation that reported success but left no file
    // shows up as an open error and not as a fresh empty database.
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  // db_ is still null when SetUp stopped early, and sqlite3_close takes null as a no-op.
  // Statements must be finalized by now, because sqlite3_close refuses with SQLITE_BUSY while one
  // is open.
  void TearDown() override { sqlite3_close(db_); }

  // Hands the result code back for the caller to judge, since some tests expect a refusal.
  // Extended result codes are off by default, so a broken unique key arrives as plain
  // SQLITE_CONSTRAINT.
  int exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // Every row of a query, cells joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    // A statement that does not compile leaves stmt null. The failure is recorded without
    // stopping, the step on null returns an error code, and the caller gets an empty list.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_) << " in " << sql;
    // An error in mid-query ends the loop just as the end of the rows does, so it appears to the
    // caller as missing rows.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* t = sqlite3_column_text(stmt, i);
        if (i > 0) row += "|";
        // NULL gets its own marker so that an expected empty cell, as in "en||English||", cannot
        // be met by a NULL.
        row += t == nullptr ? "<null>" : reinterpret_cast<const char*>(t);
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Members outlive TearDown, so the connection is closed before this folder object is destroyed.
  gallery_test::TempFolder temp_folder_{"schema_test."};
  std::string dir_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

// Each table with its columns in order, as "name type".
const std::map<std::string, std::vector<std::string>>& expected_tables() {
  // clang-format off
  static const std::map<std::string, std::vector<std::string>> tables = {
      {"_categories",
       {"id INTEGER", "name TEXT", "id_uppercat INTEGER", "comment TEXT", "dir TEXT",
        "rank INTEGER", "status INTEGER", "site_id INTEGER", "visible INTEGER",
        "representative_picture_id INTEGER", "uppercats TEXT", "commentable INTEGER",
        "global_rank TEXT", "image_order TEXT", "permalink TEXT", "lastmodified INTEGER"}},
      {"_images",
       {"id INTEGER", "file TEXT", "date_available INTEGER", "date_creation INTEGER", "name TEXT",
        "comment TEXT", "author TEXT", "hit INTEGER", "filesize INTEGER", "width INTEGER",
        "height INTEGER", "coi TEXT", "representative_ext TEXT", "date_metadata_update INTEGER",
        "rating_score REAL", "path TEXT", "storage_category_id INTEGER", "level INTEGER",
        "md5sum TEXT", "added_by TEXT", "rotation INTEGER", "latitude REAL", "longitude REAL",
        "lastmodified INTEGER", "date_creation_day INTEGER", "ratio REAL", "ext TEXT",
        "duration INTEGER"}},
      // The quick search's trigram index over _images (its own shadow tables
      // are the engine's and not listed).
      {"_images_search", {"author ", "file ", "comment ", "name "}},
      {"_image_category", {"image_id INTEGER", "category_id INTEGER", "rank INTEGER"}},
      {"_image_tag", {"image_id INTEGER", "tag_id INTEGER"}},
      {"_tags", {"id INTEGER", "name TEXT", "url_name TEXT", "lastmodified INTEGER"}},
      {"_caddie", {"user_id TEXT", "element_id INTEGER"}},
      {"_favorites", {"user_id TEXT", "image_id INTEGER"}},
      {"_gps", {"image_id INTEGER", "longitude REAL", "latitude REAL"}},
      {"_users",
       {"id INTEGER", "username TEXT", "password TEXT", "mail_address TEXT", "enckey TEXT",
        "token TEXT"}},
      {"_user_infos", {"user_id TEXT", "language TEXT", "lastmodified INTEGER"}},
      {"_languages", {"id TEXT", "version TEXT", "name TEXT", "up TEXT"}},
      {"_lcid", {"id TEXT", "lcid TEXT"}},
      {"_config", {"param TEXT", "value TEXT"}},
      {"_history",
       {"id INTEGER", "date INTEGER", "user_id TEXT", "section TEXT", "category_id INTEGER",
        "tag_ids TEXT", "image_id INTEGER"}},
      {"_history_summary",
       {"year TEXT", "month TEXT", "day TEXT", "hour TEXT", "nb_pages INTEGER",
        "history_id_from INTEGER", "history_id_to INTEGER"}},
      {"_log_viewer",
       {"id INTEGER", "folder TEXT", "file TEXT", "vist INTEGER", "vist_date INTEGER"}},
  };
  // clang-format on
  return tables;
}

TEST_F(SchemaTest, HasEveryTableAndColumnWithItsAffinity) {
  // The map iterates in byte order of its keys, which is also how "order by name" sorts under
  // SQLite's default collation, so the two lists can be compared directly: "_image_tag" comes
  // before "_images" on both sides.
  std::vector<std::string> names;
  for (const auto& [table, columns] : expected_tables()) names.push_back(table);
  // The first pattern drops the engine's own tables, such as the sqlite_sequence that
  // AUTOINCREMENT brings. In the second the underscores are escaped because a bare one matches any
  // character; it needs a further underscore after "_images_search", so that table itself stays in
  // the list.
  EXPECT_EQ(
      rows("select name from sqlite_master where type = 'table' and name not like"
           " 'sqlite_%' and name not like '\\_images\\_search\\_%' escape '\\' order by name"),
      names);
  for (const auto& [table, columns] : expected_tables()) {
    // Ordering by cid checks the position of the columns too, which an insert without a column
    // list depends on. A column declared without a type gives its name and a trailing blank, hence
    // "author " in the expected list.
    EXPECT_EQ(
        rows("select name || ' ' || type from pragma_table_info('" + table + "') order by cid"),
        columns)
        << table;
  }
}

TEST_F(SchemaTest, LinkTablesRefuseADuplicatePair) {
  struct Case {
    const char* insert;
    const char* other;  // a different pair, which is accepted
  } cases[] = {
      {"insert into _image_category (image_id, category_id, rank) values (1, 2, 1)",
       "insert into _image_category (image_id, category_id, rank) values (1, 3, 1)"},
      {"insert into _image_tag (image_id, tag_id) values (1, 2)",
       "insert into _image_tag (image_id, tag_id) values (2, 2)"},
      {"insert into _caddie (user_id, element_id) values ('ann', 2)",
       "insert into _caddie (user_id, element_id) values ('bob', 2)"},
      {"insert into _favorites (user_id, image_id) values ('ann', 2)",
       "insert into _favorites (user_id, image_id) values ('ann', 3)"},
      {"insert into _lcid (id, lcid) values ('fr', '0x040C')",
       "insert into _lcid (id, lcid) values ('fr', '0x080C')"},
      {"insert into _config (param, value) values ('display', 'thumb')",
       "insert into _config (param, value) values ('order_by', '')"},
      {"insert into _user_infos (user_id, language, lastmodified) values ('ann', 'en', 1)",
       "insert into _user_infos (user_id, language, lastmodified) values ('bob', 'en', 1)"},
      {"insert into _users (username, password) values ('ann', 'x')",
       "insert into _users (username, password) values ('bob', 'x')"},
  };
  // The same insert runs twice and the repeat must be refused. In the first five cases the other
  // row shares one member with the first, as (1, 2) and (1, 3) do, so a unique key on the shared
  // column alone would wrongly refuse it.
  for (const Case& c : cases) {
    EXPECT_EQ(exec(c.insert), SQLITE_OK) << c.insert;
    EXPECT_EQ(exec(c.insert), SQLITE_CONSTRAINT) << c.insert;
    EXPECT_EQ(exec(c.other), SQLITE_OK) << c.other;
  }
}

TEST_F(SchemaTest, SeedsEnglishAndItsWindowsLanguageId) {
  // The cells are id, version, name, up and a literal empty lcid. Version and up must be empty
  // strings: a NULL would print as "<null>".
  EXPECT_EQ(rows("SELECT a.id, a.version, a.name, a.up, '' lcid FROM _languages a order by a.name"),
            (std::vector<std::string>{"en||English||"}));
  // The condition on b.lcid drops languages without a match, so despite the left join a row
  // appears only if the _lcid seed exists and its id agrees with the one in _languages.
  EXPECT_EQ(rows("SELECT a.id, a.version, a.name, a.up, b.lcid FROM _languages a left join _lcid b"
                 " on a.id=b.id where b.lcid = '0x0409' order by a.name"),
            (std::vector<std::string>{"en||English||0x0409"}));
  // The settings table starts empty; count(*) still returns one row, holding 0.
  EXPECT_EQ(rows("select count(*) from _config"), (std::vector<std::string>{"0"}));
}

// The import leaves hit out; the view counter must still count.
TEST_F(SchemaTest, ImageRowsGetIntegerDaysAndACountableHit) {
  // hit is left out on purpose. Without a default of 0 it would be NULL, and NULL + 1 stays NULL,
  // so the update below would not count.
  ASSERT_EQ(exec("insert into _images (file, date_available, date_creation) values"
                 " ('a.jpg', 1560772800, 1560772800)"),
            SQLITE_OK);
  int64_t id = sqlite3_last_insert_rowid(db_);
  // date() cuts the time of day: 1560772800 is noon UTC and becomes midnight, 1560729600, which is
  // 43200 seconds less. strftime returns text, and the column's INTEGER affinity turns it into a
  // number on storing, which the typeof check below confirms.
  ASSERT_EQ(exec("update _images set date_metadata_update = strftime('%s', date(date_available,"
                 " 'unixepoch')), hit = hit + 1 where id = " +
                 std::to_string(id)),
            SQLITE_OK);
  EXPECT_EQ(rows("select hit, date_metadata_update, typeof(date_metadata_update) from _images"),
            (std::vector<std::string>{"1|1560729600|integer"}));
}

// AUTOINCREMENT: links to a deleted image never reach a new one.
TEST_F(SchemaTest, IdsOfDeletedRowsAreNotReused) {
  for (const char* table : {"_images", "_categories", "_tags"}) {
    std::string t = table;
    ASSERT_EQ(exec("insert into " + t + " (name) values ('a'), ('b')"), SQLITE_OK);
    // The row with the highest id has to go. A plain integer primary key takes the largest
    // remaining id plus one and would hand out 2 again, while AUTOINCREMENT remembers 2 and
    // continues with 3. Deleting row 1 would not tell the two apart.
    ASSERT_EQ(exec("delete from " + t + " where id = 2"), SQLITE_OK);
    ASSERT_EQ(exec("insert into " + t + " (name) values ('c')"), SQLITE_OK);
    EXPECT_EQ(sqlite3_last_insert_rowid(db_), 3) << table;
  }
}

// The summary table has the seven columns that the statistics join by
// UNION ALL with the counting query.
TEST_F(SchemaTest, HistorySummaryJoinsTheCountingQuery) {
  // No column list, so the values rely on the table's column order: the 4 is nb_pages, and 1 and 2
  // are the first and last history id.
  ASSERT_EQ(exec("insert into _history_summary values ('2018', '05', '01', '10', 4, 1, 2)"),
            SQLITE_OK);
  // The three times lie in March and June 2019, far from a new year, so the 'localtime' conversion
  // in the query gives 2019 in any time zone.
  ASSERT_EQ(exec("insert into _history (date, user_id) values (1552000000, 'ann'),"
                 " (1552003600, 'ann'), (1560000000, 'bob')"),
            SQLITE_OK);
  // UNION ALL matches columns by position and takes their names from the first select, so count(*)
  // lands under nb_pages although it is called sl. A different number of columns would not
  // compile. 2018 comes from the summary row alone, 2019 from the three counted entries.
  EXPECT_EQ(rows("select year,'' month,'' day,'' hour,sum(nb_pages) from ( select * from"
                 " _history_summary  union all SELECT year, '' month, '' day, '' hour, count(*)"
                 " sl,min(id),max(id) FROM (SELECT id,strftime('%Y', available) year FROM ( SELECT"
                 " id, datetime(date, 'unixepoch', 'localtime') available FROM _history WHERE id"
                 " > 0)) GROUP BY year) group by year"),
            (std::vector<std::string>{"2018||||4", "2019||||3"}));
}

TEST(DatabaseCreation, RefusesAnExistingFile) {
  gallery_test::TempFolder folder("schema_test.");
  ASSERT_FALSE(folder.path().empty());
  std::string path = folder.path() + "/gallery.db";
  {
    // The inner block closes the stream, so the bytes are in the file before the creation is
    // tried.
    std::ofstream out(path, std::ios::binary);
    out << "precious";
  }
  std::string error;
  EXPECT_EQ(create_gallery_database(path, gallery_test::read_gallery_schema(), &error),
            SQLITE_CANTOPEN);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration. Comparing the whole content shows that the file was neither truncated nor added
  // to.
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "precious");
}

TEST(DatabaseCreation, AFailingSchemaLeavesNoFileBehind) {
  gallery_test::TempFolder folder("schema_test.");
  ASSERT_FALSE(folder.path().empty());
  std::string path = folder.path() + "/gallery.db";
  std::string error;
  // The first statement is valid, so the failure comes after work has begun and there is something
  // to clean up.
  EXPECT_EQ(create_gallery_database(path, "create table a(x); create tabel b(y);", &error),
            SQLITE_ERROR);
  EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DatabaseCreation, AFailingSchemaRollsBackOnAnOpenConnection) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  std::string error;
  // The third statement compiles on its own but clashes with the table made by the first, so two
  // statements have already taken effect when the error comes.
  EXPECT_EQ(apply_gallery_schema(db,
                                 "create table a(x); insert into a values (1); create table"
                                 " a(y);",
                                 &error),
            SQLITE_ERROR);
  EXPECT_EQ(error, "table a already exists");
  // Autocommit is back on, meaning that no transaction is left open on the caller's connection.
  EXPECT_EQ(sqlite3_get_autocommit(db), 1);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // SQLite's table creation is transactional: the rollback removes table a itself, not just its
  // row.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // A null connection is reported as misuse, here without an error string, which is optional.
  EXPECT_EQ(apply_gallery_schema(nullptr, "create table a(x)"), SQLITE_MISUSE);
}

}  // namespace
}  // namespace gallery
