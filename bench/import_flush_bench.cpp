// What the flushes of an import cost: N camera JPEGs of 4000 × 3000
// (default 50), each imported twice in one run into the gallery's real
// keyed database (WAL, full synchronous level): once with every flush of
// the stored copy, its thumbnails and their folders, once without them (as
// files were written before), interleaved so that machine load and the
// page cache weigh on both alike. The database commits the same way in
// both. Prints the medians and the cost of the flushes (target < 10 %).
//
// The run tree lies in the folder named by the second argument (default
// /tmp), so that the disk measured is the one the user's gallery is on.
//
//   build/bench/import_flush_bench [N] [folder] [schema.sql]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/import/media_actions.h"
#include "bench_timing.h"
#include "camera_photo.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "keyed_run_tree.h"
#include "media/media_worker.h"
#include "platform/durable_file.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace {

namespace fs = std::filesystem;
using bench_timing::Clock;
using bench_timing::median;
using bench_timing::ms_since;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  const std::string schema = read_file(argc > 3 ? argv[3] : "tools/schema.sql");
  if (schema.empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  std::string pattern = base + "/import-flush-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  fs::create_directories(dir / "src");
  sqlite3* db = bench::open_keyed_run_tree(dir, schema);
  if (db == nullptr) return 1;
  // Album 1 takes the imports with flushes, album 2 those without: the same
  // file goes once into each.
  sqlite3_exec(db,
               "insert into _categories (id, name, id_uppercat, uppercats, rank)"
               " values (1, 'flushed', 1, '1', 1), (2, 'unflushed', 2, '2', 2)",
               nullptr, nullptr, nullptr);
  gallery::set_media_worker_path_for_tests(MEDIA_WORKER_PATH);
  gallery::image_db().set_handle(db);
  gallery::gallery_db().set_handle(db);
  gallery::GalleryState& state = gallery::gallery_state();
  state.gallery = "public";
  state.user = "bench";

  std::fprintf(stderr, "making %d photos of 4000 x 3000...\n", n);
  std::vector<std::string> sources;
  for (int i = 0; i < n; ++i) {
    const std::string path = (dir / "src" / ("photo" + std::to_string(i) + ".jpg")).string();
    std::ofstream(path, std::ios::binary) << bench_photo::photo(i);
    sources.push_back(path);
  }

  std::vector<double> flushed, unflushed;
  for (int i = 0; i < n; ++i) {
    for (int road = 0; road < 2; ++road) {
      // Alternating which road goes first.
      const bool flush = (road + i) % 2 == 0;
      gallery::platform::set_flushes_for_benchmarks(flush);
      gallery::PageRequest request;
      request.path = "/upload.html";
      request.query = flush ? "category=1" : "category=2";
      request.body = "file=" + sources[i];
      gallery::PageReply reply;
      const Clock::time_point start = Clock::now();
      gallery::media_actions().import_local_file(request, &reply);
      (flush ? flushed : unflushed).push_back(ms_since(start));
      if (reply.body.find("\"ok\"") == std::string::npos) {
        std::fprintf(stderr, "import failed: %s\n", reply.body.c_str());
        return 1;
      }
    }
  }
  gallery::platform::set_flushes_for_benchmarks(true);

  std::printf("per-image medians over %d JPEGs of 4000 x 3000 in %s (ms)\n", n, base.c_str());
  std::printf("  import with its flushes (file, then folder)  %8.2f\n", median(flushed));
  std::printf("  the same without them                        %8.2f\n", median(unflushed));
  std::printf("  flush cost  %+.1f %% of the import (target < 10 %%)\n",
              (median(flushed) - median(unflushed)) / median(unflushed) * 100);
  const double fastest_flushed = *std::min_element(flushed.begin(), flushed.end());
  const double fastest_unflushed = *std::min_element(unflushed.begin(), unflushed.end());
  std::printf("  fastest: with %.2f, without %.2f, flush cost %+.1f %%\n", fastest_flushed,
              fastest_unflushed, (fastest_flushed - fastest_unflushed) / fastest_unflushed * 100);

  gallery::image_db().set_handle(nullptr);
  gallery::gallery_db().set_handle(nullptr);
  gallery::database_connection().close();
  gallery::platform::set_folders_for_tests("", "");
  fs::remove_all(dir);
  return 0;
}
