#include "core/first_reads.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log_file.h"
#include "core/category_tree.h"
#include "storage/content_changes.h"
#include "storage/database_connection.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"
#include "storage/quick_search_index.h"
#include "storage/statement.h"

namespace gallery {
namespace {

// The threads of the reads and the connections they have open, so that
// stop_first_reads can interrupt them.
struct Readers {
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::vector<sqlite3*> open;
  std::set<std::string> started;  // the database files read ahead once
  bool stopping = false;          // no new connection opens

  // At exit without stop_first_reads: the reads end at their next step.
  ~Readers() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      stopping = true;
      for (sqlite3* db : open) sqlite3_interrupt(db);
    }
    for (std::thread& thread : threads) thread.join();
  }
};

Readers& readers() {
  // What the threads use (the slots they fill, the log their errors go to)
  // is made first, so that it goes last: the threads end before it.
  (void)log_file_path();
  first_albums();
  first_in_album_count();
  first_tags();
  first_day_counts();
  quick_search_read_ahead();
  static Readers state;
  return state;
}

// A read-only connection to `path` through the page codec, keyed as the
// library opens its databases; null when it cannot be had.
sqlite3* open_reader(const std::string& path) {
  Readers& r = readers();
  sqlite3* db = nullptr;
  if (open_keyed_database(path, SQLITE_OPEN_READONLY, &db) != SQLITE_OK) return nullptr;
  // Each page is read once: the engine's small cache is enough, and each
  // connection's goes with it.
  sqlite3_exec(db, "PRAGMA cache_size=-2048;", nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> guard(r.mutex);
  if (r.stopping) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  r.open.push_back(db);
  return db;
}

void close_reader(sqlite3* db) {
  if (db == nullptr) return;
  Readers& r = readers();
  {
    // Out of the list first: an interrupt never meets a closed handle.
    std::lock_guard<std::mutex> guard(r.mutex);
    std::erase(r.open, db);
  }
  sqlite3_close_v2(db);
}

void read_albums(const std::string& path) {
  std::vector<CategoryRecord> albums;
  bool ok = false;
  if (sqlite3* db = open_reader(path)) {
    GalleryDb reader;
    reader.set_handle(db);
    ok = reader.get_categories("", &albums) == SQLITE_OK;
    if (ok) sum_category_tree(&albums);
    close_reader(db);
  }
  first_albums().end(ok, std::move(albums));
}

void read_in_album_count(const std::string& path) {
  int count = -1;  // stays when the count fails
  if (sqlite3* db = open_reader(path)) {
    ImageDb reader;
    reader.set_handle(db);
    reader.get_nb_cat_images(&count);
    reader.set_handle(nullptr);
    close_reader(db);
  }
  first_in_album_count().end(count >= 0, count);
}

void read_tags(const std::string& path) {
  std::vector<TagRecord> tags;
  bool ok = false;
  if (sqlite3* db = open_reader(path)) {
    GalleryDb reader;
    reader.set_handle(db);
    ok = reader.get_tags("", &tags) == SQLITE_OK;
    close_reader(db);
  }
  first_tags().end(ok, std::move(tags));
}

void read_day_counts(const std::string& path, const ListingSql& condition) {
  std::map<int64_t, int32_t> counts;
  bool ok = false;
  if (sqlite3* db = open_reader(path)) {
    ImageDb reader;
    reader.set_handle(db);
    ok = reader.get_image_cal(condition, &counts) == SQLITE_OK;
    reader.set_handle(nullptr);
    close_reader(db);
  }
  first_day_counts().end(ok, std::move(counts));
}

// The day-count statement of the calendar by posting day with nothing
// else asked for, as the calendar builds it (the period left out).
ListingSql posted_day_counts_condition(sqlite3* db) {
  IndexQuery query;
  query.posted_list = "1";
  query.posted_start = "0";
  query.posted_end = "0";
  ImageDb builder;
  builder.set_handle(db);
  builder.set_favorites_user(image_db().favorites_user());
  ListingSql condition;
  builder.build_calendar_query(query, SearchCriteria(), &condition);
  builder.set_handle(nullptr);
  return condition;
}

void read_quick_search(const std::string& path, const std::vector<OrderCriterion>& order) {
  // Opened side by side too: each open derives the database's key.
  std::vector<sqlite3*> opened(quick_search_read_parts(), nullptr);
  {
    std::vector<std::thread> openers;
    for (size_t k = 1; k < opened.size(); ++k) {
      try {
        openers.emplace_back([&, k] { opened[k] = open_reader(path); });
      } catch (const std::system_error&) {
        break;  // fewer connections
      }
    }
    opened[0] = open_reader(path);
    for (std::thread& opener : openers) opener.join();
  }
  std::vector<sqlite3*> connections;
  for (sqlite3* db : opened)
    if (db != nullptr) connections.push_back(db);
  auto index = std::make_shared<QuickSearchIndex>();
  const bool ok = !connections.empty() &&
                  QuickSearchIndex::read_side_by_side(connections, order, index.get()) == SQLITE_OK;
  for (sqlite3* db : connections) close_reader(db);
  quick_search_read_ahead().end(ok, ok ? std::move(index) : nullptr);
}

// Runs `read` on a thread of its own; false when no thread can be had.
template <typename Read>
bool run_aside(Read read) {
  Readers& r = readers();
  std::lock_guard<std::mutex> guard(r.mutex);
  try {
    r.threads.emplace_back(std::move(read));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

ReadAheadSlot<std::vector<CategoryRecord>>& first_albums() {
  static ReadAheadSlot<std::vector<CategoryRecord>> slot;
  return slot;
}

ReadAheadSlot<int>& first_in_album_count() {
  static ReadAheadSlot<int> slot;
  return slot;
}

ReadAheadSlot<std::vector<TagRecord>>& first_tags() {
  static ReadAheadSlot<std::vector<TagRecord>> slot;
  return slot;
}

ReadAheadSlot<std::map<int64_t, int32_t>>& first_day_counts() {
  static ReadAheadSlot<std::map<int64_t, int32_t>> slot;
  return slot;
}

std::string first_day_counts_key(const std::string& database, const ListingSql& condition) {
  // Texts are written with their length, so that no two conditions share a key.
  std::string key =
      database + '\n' + std::to_string(condition.sql().size()) + ':' + condition.sql();
  for (const SqlValue& value : condition.params()) {
    if (value.kind == SqlValue::Kind::kDouble) {
      char number[40];
      std::snprintf(number, sizeof number, "d%a;", value.double_value);
      key += number;
    } else {
      key += 't' + std::to_string(value.text.size()) + ':' + value.text;
    }
  }
  return key;
}

void start_first_reads(sqlite3* db, const std::vector<OrderCriterion>& quick_search_order) {
  const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  if (file == nullptr || *file == '\0' || sqlite3_db_readonly(db, "main") != 0 ||
      sqlite3_get_autocommit(db) == 0)
    return;
  // Readers beside a rollback journal would hold off the gallery's writes.
  Statement journal(db, "PRAGMA journal_mode");
  if (journal.step() != SQLITE_ROW || journal.column_text(0) != "wal") return;
  journal.reset();
  const std::string path = file;
  const std::string database = database_file_identity(db);
  if (database.empty()) return;
  {
    Readers& r = readers();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (!r.started.insert(database).second) return;
    r.stopping = false;
  }
  // Each slot is marked busy before its thread runs, so that a page asking
  // at once waits for the read instead of making its own.
  const uint64_t content = content_generation();
  if (first_albums().begin(database, content) && !run_aside([path] { read_albums(path); }))
    first_albums().end(false, {});
  if (first_in_album_count().begin(database, content) &&
      !run_aside([path] { read_in_album_count(path); }))
    first_in_album_count().end(false, 0);
  if (first_tags().begin(database, content) && !run_aside([path] { read_tags(path); }))
    first_tags().end(false, {});
  const ListingSql condition = posted_day_counts_condition(db);
  if (!condition.empty() &&
      first_day_counts().begin(first_day_counts_key(database, condition), content) &&
      !run_aside([path, condition] { read_day_counts(path, condition); }))
    first_day_counts().end(false, {});
  // A listing by visits is never searched in the copy (visits change
  // without a write of content).
  const bool by_visits =
      std::any_of(quick_search_order.begin(), quick_search_order.end(),
                  [](const OrderCriterion& c) { return c.column == OrderColumn::kHit; });
  ReadAheadSlot<std::shared_ptr<QuickSearchIndex>>& quick = quick_search_read_ahead();
  if (!by_visits &&
      quick.begin(quick_search_read_ahead_key(database, quick_search_order),
                  image_text_generation()) &&
      !run_aside([path, quick_search_order] { read_quick_search(path, quick_search_order); }))
    quick.end(false, nullptr);
}

void stop_first_reads() {
  Readers& r = readers();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(r.mutex);
    r.stopping = true;
    for (sqlite3* db : r.open) sqlite3_interrupt(db);
    threads.swap(r.threads);
  }
  for (std::thread& thread : threads) thread.join();
  // What was read and not taken is of the database left.
  first_albums().clear();
  first_in_album_count().clear();
  first_tags().clear();
  first_day_counts().clear();
  quick_search_read_ahead().clear();
}

}  // namespace gallery
