/*
 * Makes the gallery databases in a temporary run tree and checks what is created, what is kept and
 * what is reported on failure. This goes first through create_missing_databases() and then through
 * the moorview-create-databases program, run as a child process. Both ways end in
 * expect_gallery_database(), which opens a file with the installation's key. That key belongs to
 * the per-user folder, so the folder in use when a database was made must be in use again when it
 * is opened.
 */
#include "storage/database_creation_keyed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/page_codec_vfs.h"
#include "support/file_bytes.h"
#include "support/gallery_db_fixture.h"
#include "support/sql_query.h"
#include "support/temp_run_tree.h"

namespace gallery {
namespace {

using gallery_test::query_text;

using gallery_test::read_file;

// A temporary run tree root and per-user folder.
class CreationTest : public gallery_test::TempRunTreeTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp() returns just from that function; the wrapper stops here
    // too, before root_ is used.
    ASSERT_NO_FATAL_FAILURE(TempRunTreeTest::SetUp());
    pub_ = root_ + "/data/public/db/pub_moorview.db";
    prv_ = root_ + "/data/private/db/prv_moorview.db";
  }
  // Opens a database keyed with the installation's key; checks that it holds
  // the schema's seed row.
  void expect_gallery_database(const std::string& path) {
    // The ASSERT below leaves this helper but not the calling test, which goes on with its next
    // line.
    sqlite3* db = nullptr;
    ASSERT_EQ(open_keyed_database(path, SQLITE_OPEN_READWRITE, &db), SQLITE_OK) << path;
    EXPECT_EQ(query_text(db, "select name from _languages where id = 'en'"), "English") << path;
    sqlite3_close(db);
    // An unenciphered SQLite file begins with these 15 characters, so finding them would mean the
    // pages were written without the key.
    EXPECT_NE(read_file(path).compare(0, 15, "SQLite format 3"), 0) << "stored plain: " << path;
  }

  std::string pub_, prv_;
};

TEST_F(CreationTest, CreatesTheRunTreeAndBothKeyedDatabases) {
  const DatabaseCreationReport report =
      create_missing_databases(root_, gallery_test::read_gallery_schema());
  ASSERT_EQ(report.result, SQLITE_OK) << report.error;
  // The order matters in this comparison: the public database is reported before the private one.
  EXPECT_EQ(report.created, (std::vector<std::string>{pub_, prv_}));
  EXPECT_TRUE(report.kept.empty());
  for (const char* gallery : {"public", "private"})
    for (const char* folder : {"db", "_upload", "_data", "temp"})
      EXPECT_TRUE(std::filesystem::is_directory(root_ + "/data/" + gallery + "/" + folder))
          << folder;
  expect_gallery_database(pub_);
  expect_gallery_database(prv_);
  // No temporary file or journal is left beside them.
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/data/public/db"))
    EXPECT_EQ(entry.path().string(), pub_);

  // Any other key is refused by the page check.
  sqlite3* db = nullptr;
  ASSERT_EQ(register_page_codec_vfs(), SQLITE_OK);
  // Opened through the codec's VFS directly, because open_keyed_database() would apply the
  // installation's key.
  ASSERT_EQ(sqlite3_open_v2(prv_.c_str(), &db, SQLITE_OPEN_READWRITE, kPageCodecVfsName),
            SQLITE_OK);
  // Setting a wrong key still returns SQLITE_OK; the mismatch shows at the first read of a page,
  // in the select below.
  ASSERT_EQ(gallery_key(db, "main", "notTheKy", 8), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr),
            SQLITE_NOTADB);
  sqlite3_close(db);
}

TEST_F(CreationTest, CreatesOnlyWhatIsMissingAndNeverOverwrites) {
  ASSERT_EQ(create_missing_databases(root_, gallery_test::read_gallery_schema()).result, SQLITE_OK);
  sqlite3* db = nullptr;
  ASSERT_EQ(open_keyed_database(pub_, SQLITE_OPEN_READWRITE, &db), SQLITE_OK);
  // This row is not in the schema, so a public database made afresh would differ from the bytes
  // saved below.
  ASSERT_EQ(
      sqlite3_exec(db, "insert into _tags(name) values('kept row')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  const std::string public_bytes = read_file(pub_);
  std::filesystem::remove(prv_);

  const DatabaseCreationReport report =
      create_missing_databases(root_, gallery_test::read_gallery_schema());
  ASSERT_EQ(report.result, SQLITE_OK) << report.error;
  EXPECT_EQ(report.created, std::vector<std::string>{prv_});
  EXPECT_EQ(report.kept, std::vector<std::string>{pub_});
  EXPECT_EQ(read_file(pub_), public_bytes);
  expect_gallery_database(prv_);

  // A file in the way, even one that is no database, is left alone.
  std::filesystem::remove(prv_);
  std::ofstream(prv_) << "not a database";
  const DatabaseCreationReport again =
      create_missing_databases(root_, gallery_test::read_gallery_schema());
  // The foreign file does not count as a failure: the run succeeds and reports nothing created.
  EXPECT_EQ(again.result, 0);
  EXPECT_TRUE(again.created.empty());
  EXPECT_EQ(read_file(prv_), "not a database");
}

TEST_F(CreationTest, FailuresAreReported) {
  DatabaseCreationReport report =
      create_missing_databases(dir_ + "/no such root", gallery_test::read_gallery_schema());
  // The code is -1 and not an SQLite one, as the root folder itself is missing. The root is not
  // made either, so a mistyped path leaves no new tree.
  EXPECT_EQ(report.result, -1);
  EXPECT_FALSE(report.error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no such root"));

  // A schema the engine rejects leaves no database behind.
  report = create_missing_databases(root_, "CREATE TABLE broken (");
  EXPECT_EQ(report.result, SQLITE_ERROR);
  EXPECT_NE(report.error.find(pub_), std::string::npos) << report.error;
  EXPECT_TRUE(std::filesystem::is_empty(root_ + "/data/public/db"));
}

// The program itself, with the schema compiled in; its key comes from the
// per-user folder named by XDG_DATA_HOME.
std::string tool_path() {
  char buffer[4096];
  // readlink() adds no terminating zero, so the path is built from the returned length. For
  // /b/tests/bin/gallery_tests the three parent_path() calls give /b, and the result is
  // /b/bin/moorview-create-databases. On failure the path is empty, which the test's exists()
  // check catches.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // <build>/tests/bin/gallery_tests -> <build>/bin/
  std::filesystem::path exe(std::string(buffer, static_cast<size_t>(n)));
  return (exe.parent_path().parent_path().parent_path() / "bin" / "moorview-create-databases")
      .string();
}

// Returns the program's exit code, or -1 if it could not be started as a child, could not be
// waited for or ended by a signal.
int run_tool(const std::vector<std::string>& args, const std::string& data_home) {
  const std::string tool = tool_path();
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the test process keeps its own environment.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // The pointers refer to the strings in tool and args, which outlive the execv() call; execv()
    // needs the null pointer at the end of the list.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execv(tool.c_str(), argv.data());
    // Reached only if execv() fails. _exit() ends the child without running the exit handlers or
    // flushing the buffers it inherited from the test process, and 127 cannot be confused with the
    // expected 0 and 1.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(CreationTest, ToolExitCodes) {
  // Checked first, since a program that was not built would otherwise show up just as exit code
  // 127.
  ASSERT_TRUE(std::filesystem::exists(tool_path())) << tool_path();
  const std::string data_home = dir_ + "/xdg";
  std::filesystem::create_directories(data_home);
  EXPECT_EQ(run_tool({root_}, data_home), 0);
  EXPECT_EQ(run_tool({root_}, data_home), 0);  // nothing missing: nothing to do
  EXPECT_EQ(run_tool({}, data_home), 1);
  EXPECT_EQ(run_tool({dir_ + "/no such root"}, data_home), 1);

  // Keyed with the key the tool stored for that per-user folder.
  platform::set_folders_for_tests(root_, data_home + "/moorview");
  // The switch of folders has to come before these opens: with the fixture's own per-user folder
  // the test process would not look up the key the program used.
  expect_gallery_database(pub_);
  expect_gallery_database(prv_);
}

}  // namespace
}  // namespace gallery
