/*
 * Counts the content rows written through watched SQLite connections. on_row_written, called by
 * SQLite for a changed row, drops tables and visit counts that are not content, notes the row in
 * the logs open on this thread, then moves the process-wide counters. The logs form a per-thread
 * stack, linked from the innermost outwards.
 */
#include "storage/content_changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace gallery {
namespace {

std::atomic<uint64_t> generation{0};
std::atomic<uint64_t> image_text_writes{0};
// A depth, not a flag, so that nested HitCountWrite objects work; per thread, so another thread's
// writes to _images still count.
thread_local int hit_writes = 0;
thread_local ContentWriteLog* innermost_log = nullptr;
// The hook's argument marks a connection as watched.
char watched_marker;

template <size_t N>
bool is_one_of(const char* table, const char* const (&names)[N]) {
  for (const char* name : names)
    if (std::strcmp(table, name) == 0) return true;
  return false;
}

constexpr const char* kNotContent[] = {"_history", "_history_summary", "_log_viewer",
                                       "_config",  "_users",           "_user_infos"};
// The tables of the images' texts, order values, albums and tags.
constexpr const char* kImageText[] = {"_images", "_image_category", "_image_tag", "_tags"};

unsigned table_bit(const char* table) {
  static const struct {
    const char* name;
    unsigned bit;
  } kTables[] = {{"_images", kImagesTable},
                 {"_image_category", kImageAlbumsTable},
                 {"_image_tag", kImageTagsTable},
                 {"_tags", kTagsTable},
                 {"_categories", kAlbumsTable}};
  for (const auto& entry : kTables)
    if (std::strcmp(table, entry.name) == 0) return entry.bit;
  // The engine's own count of the ids given out, and the text index that
  // triggers keep equal to _images: no cache reads them.
  if (std::strcmp(table, "sqlite_sequence") == 0 || std::strncmp(table, "_images_search", 14) == 0)
    return 0;
  // An unknown table counts as content, so a newly added one makes caches stale rather than going
  // unnoticed.
  return kOtherContentTable;
}

void on_row_written(void*, int operation, const char*, const char* table, sqlite3_int64 rowid) {
  if (is_one_of(table, kNotContent)) return;
  // Only updates are exempt; an image inserted or deleted meanwhile still counts.
  if (hit_writes > 0 && operation == SQLITE_UPDATE && std::strcmp(table, "_images") == 0) return;
  const bool image_text = is_one_of(table, kImageText);
  // Logged before the counters move: a reader that sees the move of a
  // count on this thread sees the log's row too.
  if (innermost_log != nullptr) note_logged_write(table_bit(table), image_text, rowid);
  generation.fetch_add(1, std::memory_order_relaxed);
  if (image_text) image_text_writes.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void LoggedRows::add(int64_t id) {
  if (many) return;
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at != ids.end() && *at == id) return;
  // Reached only for a new id: with 64 held, a repeat changes nothing, but a 65th distinct id
  // empties the list and sets many for good.
  if (ids.size() == kMost) {
    many = true;
    ids.clear();
    return;
  }
  ids.insert(at, id);
}

void note_logged_write(unsigned table, bool image_text, int64_t rowid) {
  for (ContentWriteLog* log = innermost_log; log != nullptr; log = log->outer_) {
    // Counted even when table is 0, because the generation moves for such rows too and rows() must
    // match that move.
    ++log->rows_;
    if (image_text) ++log->image_text_rows_;
    log->tables_ |= table;
    if (table == kAlbumsTable) log->album_rows_.add(rowid);
    if (table == kTagsTable) log->tag_rows_.add(rowid);
  }
}

// Logs must end in the reverse order of their creation, as scoped objects do, or innermost_log
// would point to a dead one.
ContentWriteLog::ContentWriteLog() : outer_(innermost_log) { innermost_log = this; }
ContentWriteLog::~ContentWriteLog() { innermost_log = outer_; }

bool watch_content_changes(sqlite3* db) {
  if (db == nullptr) return false;
  // sqlite3_update_hook returns the argument of the hook it replaces: the marker if this one was
  // already installed, something else the first time.
  return sqlite3_update_hook(db, on_row_written, &watched_marker) == &watched_marker;
}

uint64_t content_generation() { return generation.load(std::memory_order_relaxed); }

uint64_t image_text_generation() { return image_text_writes.load(std::memory_order_relaxed); }

// The result has the form "path|device:inode", for example "/data/g.db|2049:77"; a file that stat
// cannot reach gives "" as well.
std::string database_file_identity(sqlite3* db) {
  const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  if (file == nullptr || *file == '\0') return "";
  struct stat info {};
  if (stat(file, &info) != 0) return "";
  return std::string(file) + "|" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

HitCountWrite::HitCountWrite() { ++hit_writes; }
HitCountWrite::~HitCountWrite() { --hit_writes; }

}  // namespace gallery
