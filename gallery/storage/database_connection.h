// The one open gallery database of the process. It knows which gallery is
// open, finds that gallery's database file, opens it through the page codec
// with the installation's database key and the write-ahead journal, falls
// back to read-only copies in the per-user folder when the install tree
// cannot be written, writes backup copies on request, and sets the path of
// the log file.
//
// Files (root is the root folder; only the name "private" selects the
// private files, every other name the public ones):
//   database        root/data/public/db/pub_moorview.db   root/data/private/db/prv_moorview.db
//   after fallback  per-user/pub_moorview.db               per-user/prv_moorview.db
//   backup copy     root/data/public/temp/pub_moorview.db root/data/private/temp/prv_moorview.db
//
// Results are the engine's result codes. The connection takes no lock: the
// library's request mutex keeps callers apart.
#pragma once

#include <sqlite3.h>

#include <string>

#include "storage/log_checkpointer.h"

namespace gallery {

// The connection to the database of the gallery shown (opened, switched,
// closed, its read-only copies). Threads: only requests that hold the request mutex
// (base/request_lock.h) call it.
class DatabaseConnection {
 public:
  DatabaseConnection() = default;
  // Lets go of a handle still open at process exit without writing anything:
  // the write-ahead journal stays for the next open. Logs nothing. Close the
  // handle explicitly before the process ends.
  ~DatabaseConnection();
  // Closes the open handle, if any: the last connection to the database
  // folds the write-ahead journal into it and removes the journal. The
  // data-access objects must be given a new handle before their next use.
  void close();
  DatabaseConnection(const DatabaseConnection&) = delete;
  DatabaseConnection& operator=(const DatabaseConnection&) = delete;

  // Closes the open handle, stores the name, opens that gallery's database
  // and applies key and journal. Then sets the log file path to
  // per-user/zavo.log ("" without a per-user folder), also after a failure.
  // Returns the result of apply_key_and_journal, or the open's result
  // (SQLITE_CANTOPEN for a missing file) when the open failed.
  // SQLITE_CANTOPEN is the signal to switch to the read-only copies.
  int open_gallery(const std::string& name);

  // The database path of `name` for the current fallback state. Returns 0.
  int database_path(std::string* path, const std::string& name) const;

  // Opens the file through the page codec: read-only after the fallback,
  // else read-write in the engine's serialized mode; never creates it. On
  // failure *handle is null and "sqlite3_open error" is logged.
  int open_database(sqlite3** handle, const std::string& path);

  // Keys the database (a failure is logged as "sqlite3_key:<code>" and
  // returned at once), keeps its temporary storage in memory, checks the key
  // (a failure is logged as "jiemi:<code>" and does not stop), gives it a
  // page cache of 64 MB, then:
  // - without fallback: write-ahead journal with an automatic checkpoint
  //   every 10,000 pages (which open_gallery hands to a LogCheckpointer on
  //   the gallery's own handle), and a passive checkpoint. Returns the journal
  //   step's result, except that a database that turns out to be read-only
  //   (the journal step reports SQLITE_READONLY, or the handle is read-only)
  //   returns SQLITE_CANTOPEN, the signal to switch to copies. A writable
  //   database then gets the indexes that an older schema lacks;
  // - with fallback: logs "SQLITE_OPEN_READONLY" and returns the key check's
  //   result.
  // SQLITE_AUTH when the installation's key cannot be had.
  int apply_key_and_journal(sqlite3* handle);

  // Copies both databases, with what their write-ahead journals hold, into
  // keyed files in the per-user folder and opens every later database from
  // there, read-only. Writes nothing beside the installed databases, so it
  // works where their folders cannot be written. Nothing happens without a
  // per-user folder; a copy that fails is skipped. The open handle stays open.
  void use_appdata_copies();

  // Writes the open database into the gallery's backup copy (creating the
  // backup folder when missing): a copy of its file when it can
  // (copy_database_file), else page by page. SQLITE_MISUSE, touching no file, when no
  // database is open. A failure is logged and the previous copy stays.
  [[nodiscard]] int backup_database();

  // The open handle, or null. The data-access objects fetch it from here.
  sqlite3* handle() const { return handle_; }
  // Runs the open handle's checkpoints off its commits.
  LogCheckpointer& checkpointer() { return checkpointer_; }
  const std::string& gallery_name() const { return gallery_name_; }
  const std::string& fallback_folder() const { return fallback_folder_; }

  // Test seam: open the install tree's databases read-only, as the engine
  // does when their files cannot be written (tests run as root, where file
  // modes cannot show this).
  void set_install_tree_read_only_for_tests(bool read_only) { install_tree_read_only_ = read_only; }

 private:
  sqlite3* handle_ = nullptr;
  LogCheckpointer checkpointer_;
  std::string gallery_name_ = "public";
  std::string fallback_folder_;
  bool install_tree_read_only_ = false;
};

// The process's connection, made on first use.
DatabaseConnection& database_connection();

// The database path of `gallery_name` in the install tree below root.
std::string install_database_path(const std::string& root, const std::string& gallery_name);

// Opens a database file through the page codec with the given open flags and
// keys it with the installation's database key; temporary storage in memory,
// the SQL function pack and the csv module registered. On failure *handle is
// null; SQLITE_AUTH when the key cannot be had.
int open_keyed_database(const std::string& path, int flags, sqlite3** handle);

// Copies the source's main database, with what its write-ahead journal holds,
// into a keyed file at `path`. The copy is written under a temporary name
// beside it and renamed over `path` only when complete, so a failure leaves
// an older copy as it was. SQLITE_MISUSE for a null source.
[[nodiscard]] int backup_to_file(sqlite3* source, const std::string& path);

// The same result as backup_to_file for a source keyed with the
// installation's key, by copying its file as it lies (after folding the
// write-ahead journal into it) instead of deciphering and enciphering every
// page: the same pages under the same key. Fails, leaving `path` as it was,
// when the journal cannot be emptied, a write comes between, or the copy
// does not open with the installation's key (the source is keyed
// otherwise); backup_to_file then makes the copy. SQLITE_MISUSE for a null
// source, one without a file, or one inside a transaction.
[[nodiscard]] int copy_database_file(sqlite3* source, const std::string& path);

// The per-user folder (created when missing); "" when it cannot be named.
std::string appdata_folder();

}  // namespace gallery
