// The page codec's cost: one fixed workload on plain SQLite and through the
// codec file system, in WAL mode with temporary storage in memory, as the
// gallery opens its databases. Prints each phase's best time of a few runs
// and the codec/plain ratio (targets: reads at most 1.3x, writes 1.5x).
//
// Usage: page_codec_bench [folder]   (default: a new folder below /tmp)
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "storage/page_codec_vfs.h"

namespace {

// Fills a fresh database with rows, reopens it, then times random lookups by id and sorted
// listings, once per file system in each run. One helper opens every connection, so both variants
// differ only in the file system and key. Each run lowers the figures in a shared best-times
// record, from which the ratios are printed at the end. The codec file system must be registered
// before the first keyed open, and any SQLite error ends the process.
constexpr int kRows = 100000;
constexpr int kBatch = 1000;
constexpr int kPointReads = 10000;
constexpr int kListings = 20;
constexpr int kRuns = 5;

// Seconds per phase. The huge start values let the first run's figure win the std::min.
struct Times {
  double insert = 1e30;
  double point = 1e30;
  double listing = 1e30;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Accepts the three success codes, so the same call serves prepare, step and exec. Without a
// connection, the message comes from the result code alone.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::exit(1);
  }
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

sqlite3* open_db(const std::string& path, bool keyed) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        keyed ? gallery::kPageCodecVfsName : nullptr),
        db, "open");
  if (keyed) check(gallery::gallery_key(db, "main", "b3nchK3y", 8), db, "key");
  // Applies to this connection only, so each open sets it again; the listing's sort then stays out
  // of temporary files.
  exec(db, "pragma temp_store=memory");
  exec(db, "pragma journal_mode=wal");
  return db;
}

void run_once(const std::string& path, bool keyed, Times* best) {
  // A missing file is no error here. The side files go too, since a leftover WAL must not be
  // paired with a new database.
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  sqlite3* db = open_db(path, keyed);
  exec(db,
       "create table _images(id integer primary key, file text, path text, name text, comment text,"
       " width integer, height integer, filesize integer, date_creation integer, date_available "
       "integer,"
       " hit integer)");

  // The fixed seed gives every run, plain or keyed, the same rows and, as the generator runs on,
  // the same lookup ids.
  std::mt19937 rng(42);
  auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(
            db,
            "insert into _images(id, file, path, name, comment, width, height, filesize,"
            " date_creation, date_available, hit) values(?,?,?,?,?,?,?,?,?,?,0)",
            -1, &insert, nullptr),
        db, "prepare insert");
  for (int i = 1; i <= kRows; ++i) {
    // Batches run from row 1 to 1000, 1001 to 2000 and so on. kRows must stay a multiple of
    // kBatch, or the last rows would never be committed.
    if (i % kBatch == 1) exec(db, "begin");
    char file[64], path_text[128], name[64];
    std::snprintf(file, sizeof(file), "IMG_%06d.JPG", i);
    std::snprintf(path_text, sizeof(path_text), "/home/user/Pictures/%04d/%02d/IMG_%06d.JPG",
                  2000 + i % 25, 1 + i % 12, i);
    std::snprintf(name, sizeof(name), "Holiday picture %d", i);
    sqlite3_bind_int(insert, 1, i);
    // SQLite copies the text, as these buffers end with the loop pass while the binding outlives
    // it.
    sqlite3_bind_text(insert, 2, file, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, path_text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, "A comment of moderate length about the picture.", -1,
                      SQLITE_STATIC);
    sqlite3_bind_int(insert, 6, 4000 + static_cast<int>(rng() % 2000));
    sqlite3_bind_int(insert, 7, 3000 + static_cast<int>(rng() % 1000));
    sqlite3_bind_int(insert, 8, static_cast<int>(rng() % 200));
    sqlite3_bind_int64(insert, 9, 946684800 + static_cast<sqlite3_int64>(rng() % 700000000));
    sqlite3_bind_int64(insert, 10, 946684800 + static_cast<sqlite3_int64>(rng() % 700000000));
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    if (i % kBatch == 0) exec(db, "commit");
  }
  sqlite3_finalize(insert);
  // Taken before the connection closes, so the closing checkpoint is not counted.
  best->insert = std::min(best->insert, seconds_since(start));

  // Reads on a new connection, so that the page cache starts empty.
  sqlite3_close(db);
  // Closing the only connection moved the WAL into the database file, so the reads below come from
  // that file.
  db = open_db(path, keyed);

  start = std::chrono::steady_clock::now();
  sqlite3_stmt* point = nullptr;
  check(
      sqlite3_prepare_v2(db, "select file, path, width, height, filesize from _images where id = ?",
                         -1, &point, nullptr),
      db, "prepare point");
  long long sum = 0;
  for (int i = 0; i < kPointReads; ++i) {
    sqlite3_bind_int(point, 1, 1 + static_cast<int>(rng() % kRows));
    check(sqlite3_step(point), db, "point read");
    sum += sqlite3_column_int(point, 2);
    sqlite3_reset(point);
  }
  sqlite3_finalize(point);
  best->point = std::min(best->point, seconds_since(start));

  start = std::chrono::steady_clock::now();
  // date_available has no index, so each listing scans and sorts the whole table.
  sqlite3_stmt* listing = nullptr;
  check(sqlite3_prepare_v2(
            db,
            "select id, file, width, height from _images order by date_available desc, id desc"
            " limit 50 offset ?",
            -1, &listing, nullptr),
        db, "prepare listing");
  for (int i = 0; i < kListings; ++i) {
    // Offsets run 0, 50, up to 950.
    sqlite3_bind_int(listing, 1, 50 * i);
    int rc;
    while ((rc = sqlite3_step(listing)) == SQLITE_ROW) sum += sqlite3_column_int(listing, 0);
    check(rc, db, "listing");
    sqlite3_reset(listing);
  }
  sqlite3_finalize(listing);
  best->listing = std::min(best->listing, seconds_since(start));
  // Ids and widths are all positive, so a zero sum means that no read returned a row.
  if (sum == 0) std::fprintf(stderr, "unexpected empty result\n");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char templ[] = "/tmp/page_codec_bench_XXXXXX";
    if (mkdtemp(templ) == nullptr) return 1;
    folder = templ;
  }
  if (gallery::register_page_codec_vfs() != SQLITE_OK) return 1;

  Times plain, codec;
  // Taking turns lets a slow spell of the machine fall on both variants.
  for (int run = 0; run < kRuns; ++run) {
    run_once(folder + "/plain.db", false, &plain);
    run_once(folder + "/codec.db", true, &codec);
  }
  const auto size = std::filesystem::file_size(folder + "/codec.db");
  std::printf(
      "workload: %d rows in batches of %d, %d point reads, %d listings (ORDER BY, LIMIT 50); "
      "WAL; best of %d; database %.1f MiB\n",
      kRows, kBatch, kPointReads, kListings, kRuns, static_cast<double>(size) / (1 << 20));
  std::printf("%-14s %10s %10s %7s\n", "phase", "plain ms", "codec ms", "ratio");
  const struct {
    const char* name;
    double plain;
    double codec;
  } rows[] = {{"bulk insert", plain.insert, codec.insert},
              {"point reads", plain.point, codec.point},
              {"listing", plain.listing, codec.listing}};
  for (const auto& r : rows)
    std::printf("%-14s %10.1f %10.1f %6.2fx\n", r.name, r.plain * 1e3, r.codec * 1e3,
                r.codec / r.plain);
  // Only the folder made here is deleted; one given by the caller keeps both databases.
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
