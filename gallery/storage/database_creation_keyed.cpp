#include "storage/database_creation_keyed.h"

#include <errno.h>
#include <stdio.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/path_util.h"
#include "storage/database_connection.h"
#include "storage/database_creation.h"

namespace gallery {
namespace {

constexpr int kFolderProblem = -1;

void remove_with_journal(const std::string& path) {
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
}

// Makes one keyed database at `path` unless a file is there. Sets
// *created when it made one.
int create_one(const std::string& path, const std::string& schema_sql, bool* created,
               std::string* error) {
  *created = false;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || ec) return ec ? kFolderProblem : SQLITE_OK;

  char suffix[32];
  snprintf(suffix, sizeof suffix, ".new.%ld", static_cast<long>(getpid()));
  const std::string temp = path + suffix;
  remove_with_journal(temp);

  sqlite3* db = nullptr;
  int rc = open_keyed_database(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
  // The owner's alone whatever the umask: the journal and write-ahead files
  // that the engine makes later take this file's mode.
  if (rc == SQLITE_OK && chmod(temp.c_str(), 0600) != 0) {
    rc = SQLITE_CANTOPEN;
    *error = "cannot restrict the access rights of the new database";
  }
  if (rc == SQLITE_OK) {
    rc = apply_gallery_schema(db, schema_sql, error);
  } else {
    *error = rc == SQLITE_AUTH ? "the installation's database key cannot be read or stored"
                               : sqlite3_errstr(rc);
  }
  const int close_rc = sqlite3_close(db);
  if (rc == SQLITE_OK && close_rc != SQLITE_OK) {
    rc = close_rc;
    *error = sqlite3_errstr(rc);
  }
  if (rc == SQLITE_OK) {
    // link() refuses an existing name, so nothing is ever overwritten.
    if (link(temp.c_str(), path.c_str()) == 0) {
      *created = true;
    } else if (errno != EEXIST) {
      rc = SQLITE_CANTOPEN;
      *error = "cannot put the new database in place";
    }
  }
  remove_with_journal(temp);
  return rc;
}

}  // namespace

DatabaseCreationReport create_missing_databases(const std::string& root,
                                                const std::string& schema_sql) {
  DatabaseCreationReport report;
  std::error_code ec;
  if (root.empty() || !std::filesystem::is_directory(root, ec)) {
    report.result = kFolderProblem;
    report.error = "the root folder does not exist: " + root;
    return report;
  }
  for (const char* gallery : {"/data/public", "/data/private"}) {
    for (const char* folder : {"db", "_upload", "_data", "temp"}) {
      const std::string path = platform::join_path(platform::join_path(root, gallery), folder);
      std::filesystem::create_directories(path, ec);
      if (ec || !std::filesystem::is_directory(path, ec) || chmod(path.c_str(), 0700) != 0) {
        report.result = kFolderProblem;
        report.error = "cannot create the folder " + path;
        return report;
      }
    }
  }
  for (const char* gallery : {"/data", "/data/public", "/data/private"}) {
    if (chmod(platform::join_path(root, gallery).c_str(), 0700) != 0) {
      report.result = kFolderProblem;
      report.error = "cannot restrict the access rights of " + platform::join_path(root, gallery);
      return report;
    }
  }
  for (const char* gallery : {"public", "private"}) {
    const std::string path = install_database_path(root, gallery);
    bool created = false;
    std::string error;
    const int rc = create_one(path, schema_sql, &created, &error);
    if (rc != SQLITE_OK) {
      report.result = rc;
      report.error = path + ": " + (error.empty() ? "cannot be checked" : error);
      return report;
    }
    (created ? report.created : report.kept).push_back(path);
  }
  return report;
}

}  // namespace gallery
