// What the import's row costs under the request mutex: N rows (default
// 2000) added one by one to the gallery's real keyed database (WAL), each as
// an import adds it: the duplicate check, then add_image with the flush of
// the log deferred (DeferredLogFlush, the flush itself left out, as the
// import makes it without the mutex). Prints the median and the 90th
// percentile of the check and of add_image, in microseconds, the mean of
// add_image (which takes in what the commits past the log's limit do: they
// wake the checkpoint thread, storage/log_checkpointer.h), and the pages
// each row writes to the log (each one enciphered).
//
//   build/bench/add_image_bench [N] [schema.sql]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keyed_run_tree.h"
#include "storage/database_connection.h"
#include "storage/deferred_log_flush.h"
#include "storage/image_db.h"
#include "storage/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The value at fraction `at` (0.5: the upper median) of the sorted runs.
double percentile(std::vector<double> values, double at) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(values.size() * at))];
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

gallery::ImageRecord bench_row(int i) {
  gallery::ImageRecord record;
  record.file = "photo" + std::to_string(i) + ".jpg";
  record.name = "photo" + std::to_string(i);
  record.filesize = 40;
  record.width = 4000;
  record.height = 3000;
  record.date_available = 1700000000 + i;
  record.date_creation = 1600000000 + i * 60;
  record.lastmodified = record.date_available;
  record.added_by = "bench";
  record.path = "/_upload/2026/12/17/photo" + std::to_string(i) + ".jpg";
  record.ext = "jpg";
  record.ratio = 1.33;
  record.md5sum = std::to_string(100000 + i);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
  const std::string schema = read_file(argc > 2 ? argv[2] : "tools/schema.sql");
  if (schema.empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  std::string pattern = "/tmp/add-image-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  sqlite3* db = bench::open_keyed_run_tree(dir, schema);
  if (db == nullptr) return 1;
  sqlite3_exec(db,
               "insert into _categories (id, name, id_uppercat, uppercats, rank)"
               " values (1, 'bench', 1, '1', 1)",
               nullptr, nullptr, nullptr);
  gallery::ImageDb images;
  images.set_handle(db);

  // The log's frames written by the first rows (one page each), read by a
  // checkpoint after them.
  constexpr int kFrameRows = 20;
  sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  double frames_per_row = 0;
  std::vector<double> checks, adds;
  for (int i = 0; i < n; ++i) {
    if (i == kFrameRows) {
      sqlite3_stmt* checkpoint = nullptr;
      sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(PASSIVE)", -1, &checkpoint, nullptr);
      if (sqlite3_step(checkpoint) == SQLITE_ROW)
        frames_per_row = sqlite3_column_double(checkpoint, 1) / kFrameRows;
      sqlite3_finalize(checkpoint);
    }
    const gallery::ImageRecord record = bench_row(i);
    Clock::time_point start = Clock::now();
    int count = 0;
    images.exist_image("1", record.md5sum, &count);
    checks.push_back(us_since(start));
    if (count != 0) return 1;
    start = Clock::now();
    int new_id = 0;
    {
      const gallery::DeferredLogFlush deferred(db);
      if (images.add_image("1", record, &new_id) != SQLITE_OK || new_id <= 0) {
        std::fprintf(stderr, "add_image failed at row %d\n", i);
        return 1;
      }
    }
    adds.push_back(us_since(start));
  }
  std::printf(
      "%d rows: duplicate check median %.1f us, p90 %.1f us; add_image median %.1f us,"
      " p90 %.1f us, mean %.1f us (the commits past the log's limit included); %.1f log frames per "
      "row\n",
      n, percentile(checks, 0.5), percentile(checks, 0.9), percentile(adds, 0.5),
      percentile(adds, 0.9), mean(adds), frames_per_row);
  images.set_handle(nullptr);
  gallery::database_connection().close();
  fs::remove_all(dir);
  return 0;
}
