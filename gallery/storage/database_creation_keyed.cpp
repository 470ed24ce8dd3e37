#include "storage/database_creation_keyed.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path_util.h"
#include "storage/database_connection.h"
#include "storage/database_creation.h"

namespace gallery {
namespace {

constexpr int kFolderProblem = -1;

// Makes a missing folder, and its missing parents, mode 0700; an existing
// one that this user may write is restricted to 0700 as well (a failure there
// is left to the host to report). A folder this user may not write is left
// as it is: the tree is then an installation to be shown read-only.
bool make_folder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    struct stat st;
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 && stat(path.c_str(), &st) == 0 &&
        (st.st_mode & 07777) != 0700)
      chmod(path.c_str(), 0700);
    return true;
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && parent != path && !make_folder(parent)) return false;
  if (mkdir(path.c_str(), 0700) == 0) return chmod(path.c_str(), 0700) == 0;  // whatever the umask
  return errno == EEXIST && std::filesystem::is_directory(path, ec);
}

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
  std::vector<std::string> folders;
  for (const char* gallery : {"/data", "/data/public", "/data/private"})
    folders.push_back(platform::join_path(root, gallery));
  for (const char* gallery : {"/data/public", "/data/private"})
    for (const char* folder : {"db", "_upload", "_data", "temp"})
      folders.push_back(platform::join_path(platform::join_path(root, gallery), folder));
  for (const std::string& path : folders) {
    if (!make_folder(path)) {
      report.result = kFolderProblem;
      report.error = "cannot create the folder " + path;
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
