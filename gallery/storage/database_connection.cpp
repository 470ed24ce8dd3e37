#include "storage/database_connection.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/log_file.h"
#include "platform/durable_file.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/content_changes.h"
#include "storage/csv_module.h"
#include "storage/database_copy.h"
#include "storage/installation_keys.h"
#include "storage/page_codec_vfs.h"
#include "storage/sha3_functions.h"
#include "storage/sql_functions.h"

namespace gallery {
namespace {

constexpr char kPublicFile[] = "pub_moorview.db";
constexpr char kPrivateFile[] = "prv_moorview.db";

bool is_private(const std::string& name) { return name == "private"; }

const char* file_name(const std::string& gallery_name) {
  return is_private(gallery_name) ? kPrivateFile : kPublicFile;
}

std::string data_folder(const std::string& root, const std::string& gallery_name) {
  return platform::join_path(root, is_private(gallery_name) ? "/data/private" : "/data/public");
}

void log_code(const char* prefix, int code) {
  char line[64];
  snprintf(line, sizeof line, "%s%d", prefix, code);
  write_log_line(line);
}

// Opens through the page codec and registers what every connection carries.
int open_through_codec(const std::string& path, int flags, sqlite3** handle) {
  *handle = nullptr;
  int rc = register_page_codec_vfs();
  if (rc != SQLITE_OK) return rc;
  sqlite3* db = nullptr;
  rc = sqlite3_open_v2(path.c_str(), &db, flags, kPageCodecVfsName);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return rc;
  }
  register_sql_function_pack(db);
  sqlite3_csv_init(db, nullptr, nullptr);
  watch_content_changes(db);
  *handle = db;
  return SQLITE_OK;
}

// Keys the database with the installation's key, which lives only for the
// call. SQLITE_AUTH when the key cannot be had.
int key_database(sqlite3* db) {
  std::string key;
  int rc = database_key(&key) == InstallationKeysResult::kKeysOk ? SQLITE_OK : SQLITE_AUTH;
  if (rc == SQLITE_OK) rc = gallery_key(db, "main", key.data(), static_cast<int>(key.size()));
  if (!key.empty()) sodium_memzero(key.data(), key.size());
  if (rc == SQLITE_OK) {
    // Sorter and temporary-table spills would hold plain pages on disk.
    rc = sqlite3_exec(db, "PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr);
  }
  return rc;
}

// Removes a file and the journal files the engine keeps beside it.
void remove_with_journals(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
}

// "file:" name of an absolute path for an open with SQLITE_OPEN_URI.
std::string file_uri(const std::string& path, const char* query) {
  std::string uri = "file://";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

// Size and modification time of a file; all zero when it cannot be read.
struct FileStamp {
  off_t size = 0;
  timespec modified{0, 0};
  bool operator==(const FileStamp& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileStamp stamp_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_size, st.st_mtim};
}

bool copy_file_bytes(const std::string& from, const std::string& to) {
  std::error_code ec;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    ec) &&
         !ec;
}

// Copies the installed database at `source` into a keyed file at `target`
// without writing anything beside the source: a database in WAL mode cannot
// even be read in place when its folder cannot be written (the engine has
// no room for the journal's shared-memory file). Without a journal beside it
// the file is read as it lies (immutable); with one, the file and its
// journal are copied next to the target and the copy is read there, so that
// the journal's rows are in. The copy is left in rollback mode, so that it
// opens read-only without files of its own beside it.
int copy_installed_database(const std::string& source, const std::string& target) {
  const std::string journal = source + "-wal";
  std::error_code ec;
  const bool has_journal = std::filesystem::file_size(journal, ec) > 0 && !ec;
  int rc = SQLITE_CANTOPEN;
  sqlite3* db = nullptr;
  if (!has_journal) {
    const std::string absolute = std::filesystem::absolute(source, ec).string();
    rc = open_keyed_database(file_uri(ec ? source : absolute, "immutable=1"),
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &db);
    if (rc == SQLITE_OK) rc = backup_to_file(db, target);
    sqlite3_close_v2(db);
  } else {
    const std::string scratch = target + ".source";
    // A writer that checkpoints while the two files are copied makes a pair
    // that does not belong together; the database then changed: copy again.
    for (int attempt = 0; attempt < 3 && rc != SQLITE_OK; ++attempt) {
      remove_with_journals(scratch);
      const FileStamp before = stamp_of(source);
      if (!copy_file_bytes(source, scratch) || !copy_file_bytes(journal, scratch + "-wal")) break;
      if (!(stamp_of(source) == before)) continue;
      db = nullptr;
      rc = open_keyed_database(scratch, SQLITE_OPEN_READWRITE, &db);
      if (rc == SQLITE_OK) rc = backup_to_file(db, target);
      sqlite3_close_v2(db);
    }
    remove_with_journals(scratch);
  }
  if (rc != SQLITE_OK) return rc;
  db = nullptr;
  rc = open_keyed_database(target, SQLITE_OPEN_READWRITE, &db);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return rc;
}

// Indexes that galleries created by an older schema lack. Made once, on the
// first writable open; a failure (another writer holds the database) is left
// for the next open, and the pages work without them, only slower.
void add_later_indexes(sqlite3* handle) {
  static const char* const kIndexes[] = {
      "CREATE INDEX IF NOT EXISTS _history_date ON _history (date);",
      "CREATE INDEX IF NOT EXISTS _image_category_album_image"
      " ON _image_category (category_id, image_id);",
  };
  for (const char* sql : kIndexes) sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
}

}  // namespace

DatabaseConnection::~DatabaseConnection() {
  checkpointer_.detach();
  if (handle_ == nullptr) return;
  // Only reached while the process exits, when what the page codec uses may
  // already be gone: the handle is let go without the checkpoint of a close,
  // and the next open folds the journal in.
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close_v2(handle_);
}

void DatabaseConnection::close() {
  // No other connection is left open: this close folds the journal in.
  checkpointer_.detach();
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
  handle_ = nullptr;
}

int DatabaseConnection::open_gallery(const std::string& name) {
  close();
  gallery_name_ = name;
  std::string path;
  database_path(&path, name);
  int rc = open_database(&handle_, path);
  if (rc == SQLITE_OK) rc = apply_key_and_journal(handle_);
  if (rc == SQLITE_OK && fallback_folder_.empty()) {
    checkpointer_.attach(handle_, path, [](const std::string& file, sqlite3** db) {
      return open_keyed_database(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, db);
    });
  }
  const std::string folder = appdata_folder();
  set_log_file_path(folder.empty() ? std::string() : platform::join_path(folder, "zavo.log"));
  return rc;
}

int DatabaseConnection::database_path(std::string* path, const std::string& name) const {
  if (fallback_folder_.empty()) {
    *path = install_database_path(platform::root_folder(), name);
  } else {
    *path = platform::join_path(fallback_folder_, file_name(name));
  }
  return 0;
}

int DatabaseConnection::open_database(sqlite3** handle, const std::string& path) {
  const bool read_only = !fallback_folder_.empty() || install_tree_read_only_;
  const int flags =
      read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  const int rc = open_through_codec(path, flags, handle);
  if (rc != SQLITE_OK) write_log_line("sqlite3_open error");
  return rc;
}

int DatabaseConnection::apply_key_and_journal(sqlite3* handle) {
  int rc = key_database(handle);
  if (rc != SQLITE_OK) {
    log_code("sqlite3_key:", rc);
    return rc;
  }

  char** table = nullptr;
  char* error = nullptr;
  const int check = sqlite3_get_table(handle, "select count(*) from sqlite_master", &table, nullptr,
                                      nullptr, &error);
  if (error != nullptr) {
    log_code("jiemi:", check);
    sqlite3_free(error);
  }
  sqlite3_free_table(table);
  // Listings, searches and counts scan whole tables: a page cache of the
  // engine's default 2 MB would read and decipher most pages again on every
  // scan of a gallery of 100,000 images (60 MB).
  sqlite3_exec(handle, "PRAGMA cache_size=-65536;", nullptr, nullptr, nullptr);

  if (!fallback_folder_.empty()) {
    write_log_line("SQLITE_OPEN_READONLY");
    return check;
  }
  rc = sqlite3_exec(handle, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(handle, "PRAGMA wal_autocheckpoint=10000;", nullptr, nullptr, nullptr);
  }
  sqlite3_wal_checkpoint(handle, nullptr);
  // A file that cannot be written opens read-only without an error, and the
  // journal pragma then keeps the old mode without one too.
  if ((rc & 0xff) == SQLITE_READONLY ||
      (rc == SQLITE_OK && sqlite3_db_readonly(handle, "main") == 1))
    rc = SQLITE_CANTOPEN;
  if (rc == SQLITE_OK) add_later_indexes(handle);
  return rc;
}

void DatabaseConnection::use_appdata_copies() {
  const std::string folder = appdata_folder();
  if (folder.empty()) return;
  const std::string root = platform::root_folder();
  for (const char* name : {"private", "public"}) {
    copy_installed_database(install_database_path(root, name),
                            platform::join_path(folder, file_name(name)));
  }
  fallback_folder_ = folder;
}

int DatabaseConnection::backup_database() {
  if (handle_ == nullptr) return SQLITE_MISUSE;
  const std::string folder =
      platform::join_path(data_folder(platform::root_folder(), gallery_name_), "temp");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
  const std::string target = platform::join_path(folder, file_name(gallery_name_));
  // The copy empties the journal first, which a checkpoint under way would refuse.
  checkpointer_.finish();
  int rc = copy_database_file(handle_, target);
  if (rc != SQLITE_OK) rc = backup_to_file(handle_, target);
  if (rc != SQLITE_OK) {
    std::string line = "backup_database\t";
    line += sqlite3_errstr(rc);
    write_log_line(line);
  }
  return rc;
}

DatabaseConnection& database_connection() {
  static DatabaseConnection instance;
  return instance;
}

std::string install_database_path(const std::string& root, const std::string& gallery_name) {
  return platform::join_path(platform::join_path(data_folder(root, gallery_name), "db"),
                             file_name(gallery_name));
}

int open_keyed_database(const std::string& path, int flags, sqlite3** handle) {
  int rc = open_through_codec(path, flags, handle);
  if (rc != SQLITE_OK) return rc;
  rc = key_database(*handle);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(*handle);
    *handle = nullptr;
  }
  return rc;
}

namespace {

// Puts the finished copy `temp` in the place of `path`, or removes it when
// the copy failed (`rc`).
int put_copy_in_place(int rc, const std::string& temp, const std::string& path) {
  if (rc == SQLITE_OK) {
    // Journal files of the copy being replaced belong to it, not to the new one.
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    if (platform::rename_durably(temp, path) != 0) rc = SQLITE_IOERR;
  }
  if (rc != SQLITE_OK) remove_with_journals(temp);
  return rc;
}

// The write-ahead journal of `file` holds no frame (or there is none).
bool journal_is_empty(const std::string& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file + "-wal", ec);
  return ec ? !std::filesystem::exists(file + "-wal") : size == 0;
}

// Copies the file of `source` to `temp` while a read transaction keeps it
// still, its journal folded in and emptied first. SQLITE_BUSY when the
// journal cannot be emptied or a write came between.
int copy_file_held_still(sqlite3* source, const std::string& file, const std::string& temp) {
  int frames = 0;
  int folded = 0;
  int rc = sqlite3_wal_checkpoint_v2(source, "main", SQLITE_CHECKPOINT_TRUNCATE, &frames, &folded);
  if (rc != SQLITE_OK || frames > 0) return SQLITE_BUSY;
  rc =
      sqlite3_exec(source, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  // The snapshot read now is the file alone, and no checkpoint writes into
  // the file while it is held.
  if (rc == SQLITE_OK && !journal_is_empty(file)) rc = SQLITE_BUSY;
  if (rc == SQLITE_OK && !copy_file_bytes(file, temp)) rc = SQLITE_IOERR;
  if (rc == SQLITE_OK) {
    // On disk before it replaces the older copy, as the engine's own commit is.
    const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) rc = SQLITE_IOERR;
    if (fd >= 0) close(fd);
  }
  if (sqlite3_get_autocommit(source) == 0)
    sqlite3_exec(source, "COMMIT;", nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace

int copy_database_file(sqlite3* source, const std::string& path) {
  if (source == nullptr || path.empty() || sqlite3_get_autocommit(source) == 0)
    return SQLITE_MISUSE;
  const char* name = sqlite3_db_filename(source, "main");
  if (name == nullptr || *name == '\0') return SQLITE_MISUSE;
  const std::string temp = path + ".tmp";
  remove_with_journals(temp);  // left behind by an interrupted backup
  int rc = copy_file_held_still(source, name, temp);
  if (rc == SQLITE_OK) {
    // Its pages are under the key of the source: a copy is kept only under
    // the installation's key, which every copy is made with.
    sqlite3* copy = nullptr;
    rc = open_keyed_database(temp, SQLITE_OPEN_READWRITE, &copy);
    if (rc == SQLITE_OK)
      rc = sqlite3_exec(copy, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    const int close_rc = sqlite3_close(copy);
    if (rc == SQLITE_OK) rc = close_rc;
  }
  return put_copy_in_place(rc, temp, path);
}

int backup_to_file(sqlite3* source, const std::string& path) {
  if (source == nullptr || path.empty()) return SQLITE_MISUSE;
  const std::string temp = path + ".tmp";
  remove_with_journals(temp);  // left behind by an interrupted backup

  // The copy is keyed before its first page is written, so no plain page of
  // it ever reaches the disk.
  sqlite3* copy = nullptr;
  int rc = open_keyed_database(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &copy);
  if (rc == SQLITE_OK) {
    sqlite3_shathree_init(copy, nullptr, nullptr);
    rc = copy_database(copy, "main", source, "main");
  }
  const int close_rc = sqlite3_close(copy);
  if (rc == SQLITE_OK) rc = close_rc;
  return put_copy_in_place(rc, temp, path);
}

std::string appdata_folder() { return platform::per_user_folder(); }

}  // namespace gallery
