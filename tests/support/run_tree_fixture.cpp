/*
 * Builds a run tree in a temporary folder, creates the databases there and opens the public one on
 * the process-wide connection. open_database leaves the handle and the paths in the fixture's
 * members for the inherited helpers. close_database gives the connection, the log path and the
 * folders back, because they belong to the process and would otherwise reach the next test.
 */
#include "support/run_tree_fixture.h"

#include "base/log_file.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "support/temp_run_tree.h"

namespace gallery_test {

void RunTreeFixture::open_database() {
  // A switch to read-only copies lasts for the process; an earlier test of
  // the same process may have made one.
  if (!gallery::database_connection().fallback_folder().empty())
    GTEST_SKIP() << "the process's connection uses read-only copies";
  ASSERT_FALSE(temp_folder_.path().empty());
  dir_ = temp_folder_.path();
  point_at_run_tree(dir_, &root_, &per_user_);
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(root_, read_gallery_schema());
  ASSERT_EQ(report.result, SQLITE_OK) << report.error;
  // The root was made just before and is empty, so both databases have to be new ones.
  ASSERT_EQ(report.created.size(), 2u);
  ASSERT_EQ(gallery::database_connection().open_gallery("public"), SQLITE_OK);
  handle_ = gallery::database_connection().handle();
  ASSERT_NE(handle_, nullptr);
  db_path_ = gallery::install_database_path(root_, "public");
  log_path_ = per_user_ + "/zavo.log";
  ASSERT_EQ(gallery::log_file_path(), log_path_);
}

void RunTreeFixture::close_database() {
  if (handle_ != nullptr) {
    gallery::database_connection().close();
    handle_ = nullptr;
  }
  gallery::set_log_file_path("");
  gallery::platform::set_folders_for_tests("", "");
}

}  // namespace gallery_test
