#include "storage/database_connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "base/log_file.h"
#include "core/gallery_state.h"
#include "entry/request_entry.h"
#include "platform/root_folder.h"
#include "storage/database_creation.h"
#include "storage/database_creation_keyed.h"
#include "storage/page_codec_vfs.h"
#include "support/file_bytes.h"
#include "support/gallery_db_fixture.h"
#include "support/sql_query.h"
#include "support/temp_run_tree.h"
#include "support/text_search.h"

namespace gallery {
namespace {

using gallery_test::exec_sql;
using gallery_test::query_text;

constexpr char kMarker[] = "MARKER-5d1c";
constexpr int kRows = 40;

using gallery_test::read_file;

using gallery_test::count_of;

std::string marked_rows(sqlite3* db) {
  return query_text(db,
                    std::string("select count(*) from _tags where name like '") + kMarker + "%'");
}

int insert_marked_rows(sqlite3* db) {
  return exec_sql(db, "with recursive s(v) as (select 1 union all select v + 1 from s where v < " +
                          std::to_string(kRows) + ") insert into _tags(name) select '" + kMarker +
                          "-' || v from s");
}

// A run tree with both databases made by the creation logic, and a per-user
// folder, both temporary. The log starts switched off, as in a new process.
class ConnectionTest : public gallery_test::TempRunTreeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempRunTreeTest::SetUp());
    set_log_file_path("");
    const DatabaseCreationReport report =
        create_missing_databases(root_, gallery_test::read_gallery_schema());
    ASSERT_EQ(report.result, SQLITE_OK) << report.error;
    pub_ = root_ + "/data/public/db/pub_moorview.db";
    prv_ = root_ + "/data/private/db/prv_moorview.db";
    backup_ = root_ + "/data/private/temp/prv_moorview.db";
    log_ = per_user_ + "/zavo.log";
  }
  void TearDown() override {
    set_log_file_path("");
    TempRunTreeTest::TearDown();
  }

  static std::string file_of(sqlite3* db) {
    const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return name != nullptr ? name : "";
  }

  // Keyed, no plain header, none of the marked rows' text.
  static void expect_enciphered(const std::string& path) {
    const std::string bytes = read_file(path);
    ASSERT_GT(bytes.size(), 100u) << path;
    EXPECT_NE(bytes.compare(0, 15, "SQLite format 3"), 0) << path;
    EXPECT_EQ(bytes.find(kMarker), std::string::npos) << path;
  }

  std::string pub_, prv_, backup_, log_;
};

TEST_F(ConnectionTest, OpensTheNamedGalleryKeyedWithWriteAheadJournal) {
  struct Case {
    const char* name;
    bool private_file;
  };
  const Case cases[] = {
      {"public", false}, {"private", true}, {"", false}, {"Private", false}, {"pub", false}};
  DatabaseConnection connection;
  EXPECT_EQ(connection.gallery_name(), "public");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(connection.open_gallery(c.name), SQLITE_OK);
    EXPECT_EQ(connection.gallery_name(), c.name);
    sqlite3* db = connection.handle();
    EXPECT_EQ(file_of(db), c.private_file ? prv_ : pub_);
    EXPECT_EQ(query_text(db, "pragma journal_mode"), "wal");
    // The commits leave the checkpoints to the connection's LogCheckpointer.
    EXPECT_EQ(query_text(db, "pragma wal_autocheckpoint"), "0");
    // Full: a commit has reached the disk when it returns.
    EXPECT_EQ(query_text(db, "pragma synchronous"), "2");
    EXPECT_EQ(query_text(db, "pragma temp_store"), "2");  // memory
    EXPECT_EQ(query_text(db, "select name from _languages"), "English");
    EXPECT_EQ(sqlite3_db_readonly(db, "main"), 0);
    EXPECT_EQ(log_file_path(), log_);
  }
  // Writes reach the disk enciphered.
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  ASSERT_EQ(insert_marked_rows(connection.handle()), SQLITE_OK);
  ASSERT_EQ(sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                      nullptr, nullptr),
            SQLITE_OK);
  expect_enciphered(prv_);
}

TEST_F(ConnectionTest, ALongLogIsFoldedInByTheCheckpointersOwnKeyedConnection) {
  DatabaseConnection connection;
  connection.checkpointer().set_limits_for_tests(20, 1000000);
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(
        exec_sql(connection.handle(), "insert into _tags(name) values ('" + std::string(kMarker) +
                                          "-" + std::to_string(i) + "' || printf('%.3000c', 'x'))"),
        SQLITE_OK);
  }
  connection.checkpointer().finish();
  EXPECT_GE(connection.checkpointer().checkpoints_for_tests(), 1);
  // The database file alone, opened with the installation's key, holds them.
  const std::string alone = root_ + "/alone.db";
  std::filesystem::copy_file(prv_, alone);
  sqlite3* db = nullptr;
  ASSERT_EQ(open_keyed_database(alone, SQLITE_OPEN_READWRITE, &db), SQLITE_OK);
  EXPECT_EQ(marked_rows(db), "30");
  sqlite3_close(db);
  expect_enciphered(prv_);
  connection.close();
  EXPECT_FALSE(std::filesystem::exists(prv_ + "-wal"));
}

TEST_F(ConnectionTest, MissingFileFailsWith14AndIsLoggedOnceThePathIsSet) {
  std::filesystem::remove(prv_);
  DatabaseConnection connection;
  // The first open logs before it sets the log path: that line is dropped.
  EXPECT_EQ(connection.open_gallery("private"), SQLITE_CANTOPEN);
  EXPECT_EQ(connection.handle(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(log_));
  EXPECT_EQ(log_file_path(), log_);

  EXPECT_EQ(connection.open_gallery("private"), SQLITE_CANTOPEN);
  EXPECT_EQ(count_of(read_file(log_), "sqlite3_open error"), 1);
  EXPECT_FALSE(std::filesystem::exists(prv_));  // never created
}

TEST_F(ConnectionTest, WrongKeyFailsTheKeyCheckWith26) {
  // The private database as another installation would have made it.
  std::filesystem::remove(prv_);
  ASSERT_EQ(register_page_codec_vfs(), SQLITE_OK);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(prv_.c_str(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            kPageCodecVfsName),
            SQLITE_OK);
  ASSERT_EQ(gallery_key(other, "main", "0therKey", 8), SQLITE_OK);
  ASSERT_EQ(apply_gallery_schema(other, gallery_test::read_gallery_schema()), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(other), SQLITE_OK);

  DatabaseConnection connection;
  ASSERT_EQ(connection.open_gallery("public"), SQLITE_OK);  // sets the log path
  EXPECT_EQ(connection.open_gallery("private"), SQLITE_NOTADB);
  EXPECT_NE(connection.handle(), nullptr);  // open, but of no use
  const std::string log = read_file(log_);
  EXPECT_EQ(count_of(log, "jiemi:" + std::to_string(SQLITE_NOTADB)), 1) << log;
  EXPECT_EQ(log.find("0therKey"), std::string::npos);
}

TEST_F(ConnectionTest, BackupReplacesTheOldCopyWithAKeyedFullCopy) {
  DatabaseConnection connection;
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  ASSERT_EQ(insert_marked_rows(connection.handle()), SQLITE_OK);
  // The rows are still in the write-ahead journal only.
  ASSERT_GT(std::filesystem::file_size(prv_ + "-wal"), 0u);
  std::ofstream(backup_) << "an older copy";

  ASSERT_EQ(connection.backup_database(), SQLITE_OK);
  expect_enciphered(backup_);
  EXPECT_FALSE(std::filesystem::exists(backup_ + ".tmp"));
  sqlite3* copy = nullptr;
  ASSERT_EQ(open_keyed_database(backup_, SQLITE_OPEN_READONLY, &copy), SQLITE_OK);
  EXPECT_EQ(marked_rows(copy), std::to_string(kRows));
  EXPECT_EQ(query_text(copy, "pragma integrity_check"), "ok");
  sqlite3_close(copy);

  // The public gallery's copy goes to its own folder, made when missing.
  std::filesystem::remove_all(root_ + "/data/public/temp");
  ASSERT_EQ(connection.open_gallery("public"), SQLITE_OK);
  ASSERT_EQ(connection.backup_database(), SQLITE_OK);
  expect_enciphered(root_ + "/data/public/temp/pub_moorview.db");
}

// Under the installation's key the backup is the database file itself, its
// journal folded in: the same bytes, not the pages enciphered anew. A
// database keyed otherwise is copied page by page under the installation's
// key, so that the copy opens as every copy does.
TEST_F(ConnectionTest, BackupCopiesTheFileOnlyUnderTheInstallationKey) {
  DatabaseConnection connection;
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  ASSERT_EQ(insert_marked_rows(connection.handle()), SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(prv_ + "-wal"), 0u);
  ASSERT_EQ(connection.backup_database(), SQLITE_OK);
  EXPECT_EQ(std::filesystem::file_size(prv_ + "-wal"), 0u);  // folded in
  EXPECT_EQ(read_file(backup_), read_file(prv_));
  EXPECT_FALSE(std::filesystem::exists(backup_ + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(backup_ + ".tmp-wal"));
  // A transaction of the caller's own is not broken into.
  ASSERT_EQ(sqlite3_exec(connection.handle(), "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(copy_database_file(connection.handle(), backup_), SQLITE_MISUSE);
  ASSERT_EQ(sqlite3_exec(connection.handle(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  ASSERT_EQ(
      sqlite3_exec(connection.handle(), "PRAGMA rekey = '0therKey'", nullptr, nullptr, nullptr),
      SQLITE_OK);
  std::ofstream(backup_) << "an older copy";
  EXPECT_NE(copy_database_file(connection.handle(), backup_), SQLITE_OK);
  EXPECT_EQ(read_file(backup_), "an older copy");
  EXPECT_FALSE(std::filesystem::exists(backup_ + ".tmp"));
  ASSERT_EQ(connection.backup_database(), SQLITE_OK);
  EXPECT_NE(read_file(backup_), read_file(prv_));
  sqlite3* copy = nullptr;
  ASSERT_EQ(open_keyed_database(backup_, SQLITE_OPEN_READONLY, &copy), SQLITE_OK);
  EXPECT_EQ(marked_rows(copy), std::to_string(kRows));
  sqlite3_close(copy);
}

TEST_F(ConnectionTest, FailedBackupKeepsTheOldCopy) {
  DatabaseConnection connection;
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  std::ofstream(backup_) << "an older copy";
  // Something in the way of the temporary file that cannot be removed.
  std::filesystem::create_directories(backup_ + ".tmp/in the way");

  const int rc = connection.backup_database();
  EXPECT_NE(rc, SQLITE_OK);
  EXPECT_EQ(read_file(backup_), "an older copy");
  EXPECT_EQ(count_of(read_file(log_), "backup_database\t"), 1);
}

TEST_F(ConnectionTest, BackupWithoutOpenDatabaseIsAnError) {
  DatabaseConnection never_opened;
  EXPECT_EQ(never_opened.backup_database(), SQLITE_MISUSE);

  std::filesystem::remove(prv_);
  DatabaseConnection failed;
  EXPECT_EQ(failed.open_gallery("private"), SQLITE_CANTOPEN);
  EXPECT_EQ(failed.backup_database(), SQLITE_MISUSE);
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/data/private/temp"));

  EXPECT_EQ(backup_to_file(nullptr, backup_), SQLITE_MISUSE);
  EXPECT_FALSE(std::filesystem::exists(backup_));
}

TEST_F(ConnectionTest, ReadOnlyInstallTreeSwitchesToKeyedReadOnlyCopies) {
  // Another writer keeps committed rows in the private journal.
  DatabaseConnection writer;
  ASSERT_EQ(writer.open_gallery("private"), SQLITE_OK);
  ASSERT_EQ(insert_marked_rows(writer.handle()), SQLITE_OK);
  ASSERT_GT(std::filesystem::file_size(prv_ + "-wal"), 0u);

  DatabaseConnection connection;
  connection.set_install_tree_read_only_for_tests(true);
  // Both ways the engine shows it: the journal switch fails (the public file
  // is still in rollback mode) or the handle is read-only (private, WAL).
  EXPECT_EQ(connection.open_gallery("public"), SQLITE_CANTOPEN);
  EXPECT_EQ(connection.open_gallery("private"), SQLITE_CANTOPEN);
  connection.use_appdata_copies();
  EXPECT_EQ(connection.fallback_folder(), per_user_);
  EXPECT_NE(connection.handle(), nullptr);  // stays open until the next open

  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  sqlite3* db = connection.handle();
  EXPECT_EQ(file_of(db), per_user_ + "/prv_moorview.db");
  EXPECT_EQ(sqlite3_db_readonly(db, "main"), 1);
  EXPECT_EQ(marked_rows(db), std::to_string(kRows));
  EXPECT_EQ(exec_sql(db, "insert into _tags(name) values('x')"), SQLITE_READONLY);
  expect_enciphered(per_user_ + "/prv_moorview.db");

  ASSERT_EQ(connection.open_gallery("public"), SQLITE_OK);
  EXPECT_EQ(file_of(connection.handle()), per_user_ + "/pub_moorview.db");
  EXPECT_EQ(query_text(connection.handle(), "select name from _languages"), "English");
  EXPECT_EQ(count_of(read_file(log_), "SQLITE_OPEN_READONLY"), 2);

  // The copies are remade (and still hold the rows) each time.
  ASSERT_EQ(insert_marked_rows(writer.handle()), SQLITE_OK);
  connection.use_appdata_copies();
  ASSERT_EQ(connection.open_gallery("private"), SQLITE_OK);
  EXPECT_EQ(marked_rows(connection.handle()), std::to_string(2 * kRows));
}

// What lies in a folder: each name with its size and modification time.
std::map<std::string, std::string> folder_listing(const std::string& folder) {
  std::map<std::string, std::string> listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0) continue;
    listing[entry.path().filename().string()] = std::to_string(st.st_size) + "@" +
                                                std::to_string(st.st_mtim.tv_sec) + "." +
                                                std::to_string(st.st_mtim.tv_nsec);
  }
  return listing;
}

// Galleries that have been used are in WAL mode. Their copies are made
// without writing beside them (where the folder cannot be written, the
// engine could not make the journal's shared-memory file there, and the
// database could not be read in place): the public one closed cleanly, the
// private one with committed rows still in its journal and no shared-memory
// file, as a crash leaves it once the folder has been copied or remounted.
TEST_F(ConnectionTest, CopiesOfUsedGalleriesLeaveTheInstallTreeAsItIs) {
  for (const char* name : {"public", "private"}) {
    DatabaseConnection writer;
    ASSERT_EQ(writer.open_gallery(name), SQLITE_OK);
    ASSERT_EQ(insert_marked_rows(writer.handle()), SQLITE_OK);
    if (std::string(name) == "private")
      sqlite3_db_config(writer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    writer.close();
  }
  ASSERT_FALSE(std::filesystem::exists(pub_ + "-wal"));
  ASSERT_GT(std::filesystem::file_size(prv_ + "-wal"), 0u);
  std::filesystem::remove(prv_ + "-shm");
  const auto public_before = folder_listing(root_ + "/data/public/db");
  const auto private_before = folder_listing(root_ + "/data/private/db");

  DatabaseConnection connection;
  connection.use_appdata_copies();
  EXPECT_EQ(folder_listing(root_ + "/data/public/db"), public_before);
  EXPECT_EQ(folder_listing(root_ + "/data/private/db"), private_before);
  ASSERT_EQ(connection.fallback_folder(), per_user_);

  for (const char* name : {"public", "private"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(connection.open_gallery(name), SQLITE_OK);
    sqlite3* db = connection.handle();
    EXPECT_EQ(sqlite3_db_readonly(db, "main"), 1);
    EXPECT_EQ(marked_rows(db), std::to_string(kRows));
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(exec_sql(db, "insert into _tags(name) values('x')"), SQLITE_READONLY);
  }
  connection.close();
  // Nothing of the copying is left beside the copies.
  std::map<std::string, std::string> copies = folder_listing(per_user_);
  for (const auto& [file, ignored] : copies)
    EXPECT_TRUE(file == "pub_moorview.db" || file == "prv_moorview.db" || file == "keys.ini" ||
                file == "zavo.log")
        << file;
}

// A gallery made by an older schema lacks the date index of its page views
// and the album-and-image index of its album links: a writable open adds
// them; an install tree that cannot be written is left as it lies, and its
// read-only copies work without the indexes.
TEST_F(ConnectionTest, OpeningAnOlderGalleryAddsTheLaterIndexesOnlyWhereItCanWrite) {
  const std::string has_index =
      "select count(*) from sqlite_master where name in"
      " ('_history_date', '_image_category_album_image')";
  for (const std::string& path : {pub_, prv_}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(open_keyed_database(path, SQLITE_OPEN_READWRITE, &db), SQLITE_OK);
    ASSERT_EQ(query_text(db, has_index), "2");  // a new gallery has them from the start
    ASSERT_EQ(exec_sql(db, "DROP INDEX _history_date"), SQLITE_OK);
    ASSERT_EQ(exec_sql(db, "DROP INDEX _image_category_album_image"), SQLITE_OK);
    sqlite3_close_v2(db);
  }
  struct Case {
    const char* name;
    bool read_only_tree;
    const char* index_after;
  };
  const Case cases[] = {{"private", true, "0"}, {"public", true, "0"}, {"private", false, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.read_only_tree ? ", read-only tree" : ""));
    const std::string folder = root_ + "/data/" + c.name + "/db";
    const auto before = folder_listing(folder);
    DatabaseConnection connection;
    connection.set_install_tree_read_only_for_tests(c.read_only_tree);
    EXPECT_EQ(connection.open_gallery(c.name), c.read_only_tree ? SQLITE_CANTOPEN : SQLITE_OK);
    connection.close();
    if (c.read_only_tree) {
      EXPECT_EQ(folder_listing(folder), before);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(open_keyed_database(c.name == std::string("public") ? pub_ : prv_,
                                  SQLITE_OPEN_READONLY, &db),
              SQLITE_OK);
    EXPECT_EQ(query_text(db, has_index), c.index_after);
    sqlite3_close_v2(db);
  }
  // The read-only copies of the older file open and answer a year's views.
  DatabaseConnection connection;
  connection.set_install_tree_read_only_for_tests(true);
  connection.use_appdata_copies();
  ASSERT_EQ(connection.open_gallery("public"), SQLITE_OK);
  EXPECT_EQ(sqlite3_db_readonly(connection.handle(), "main"), 1);
  EXPECT_EQ(query_text(connection.handle(), has_index), "0");
  EXPECT_EQ(query_text(connection.handle(), "select count(*) from _history where date >= 0"), "0");
}

TEST_F(ConnectionTest, WithoutPerUserFolderNothingIsKeyedOrCopied) {
  std::ofstream(dir_ + "/plain") << "x";
  platform::set_folders_for_tests(root_, dir_ + "/plain/user");  // can never be made
  DatabaseConnection connection;
  EXPECT_EQ(connection.open_gallery("public"), SQLITE_AUTH);  // no installation key
  EXPECT_EQ(log_file_path(), "");
  connection.use_appdata_copies();
  EXPECT_EQ(connection.fallback_folder(), "");
}

// The wiring of the request entry: select_gallery opens the named gallery
// on the process's connection, and "backup" writes its copy.
TEST_F(ConnectionTest, SelectGalleryAndBackupRequestUseTheConnection) {
  // A switch to copies lasts for the process; earlier tests of this process
  // may have made one.
  if (!database_connection().fallback_folder().empty())
    GTEST_SKIP() << "the process's connection already uses read-only copies";
  gallery_state().gallery.clear();
  EXPECT_EQ(select_gallery_named("private"), 0);
  EXPECT_EQ(file_of(database_connection().handle()), prv_);
  run_control_request("act=backup");
  expect_enciphered(backup_);
  gallery_state().gallery.clear();
  gallery_state().user.clear();
}

}  // namespace
}  // namespace gallery
