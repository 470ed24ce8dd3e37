// What the start's sweep of unnamed media costs on a large gallery: N
// images (default 100,000) in folders of 500, each with its stored file
// and two thumbnails (3 N files), named by rows of the gallery's keyed
// database; then the sweep over the media trees, timed three times (the
// first with a cold row cache), with a few unnamed files each time.
//
//   build/bench/start_sweep_bench [N] [folder] [schema.sql]
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "core/start_sweep.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/image_db.h"
#include "storage/statement.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
  const std::string base = argc > 2 ? argv[2] : "/tmp";
  const std::string schema = read_file(argc > 3 ? argv[3] : "tools/schema.sql");
  if (schema.empty()) {
    std::fprintf(stderr, "schema not found: run from the source folder or name it\n");
    return 1;
  }
  std::string pattern = base + "/start-sweep-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const std::string root = (dir / "root").string();
  const std::string gallery = root + "/data/public";
  fs::create_directories(dir / "user");
  fs::create_directories(gallery + "/temp");
  gallery::platform::set_folders_for_tests(root, (dir / "user").string());
  gallery::DatabaseConnection& connection = gallery::database_connection();
  if (gallery::create_missing_databases(root, schema).result != 0 ||
      connection.open_gallery("public") != SQLITE_OK) {
    std::fprintf(stderr, "the gallery's database cannot be made or opened\n");
    return 1;
  }
  std::fprintf(stderr, "making %d images (%d files)...\n", n, 3 * n);
  {
    gallery::Transaction batch(connection.handle());
    gallery::Statement insert(connection.handle(),
                              "insert into _images (file, path, coi) values (?1, ?2, '')");
    for (int i = 0; i < n; ++i) {
      const std::string folder = "f" + std::to_string(i / 500);
      const std::string name = "IMG_" + std::to_string(i) + "-20240101120000" + ".jpg";
      const std::string path = "/_upload/" + folder + "/" + name;
      insert.reset();
      insert.bind_text(1, name);
      insert.bind_text(2, path);
      if (insert.run() != SQLITE_OK) return 1;
      if (i % 500 == 0) {
        fs::create_directories(gallery + "/_upload/" + folder);
        fs::create_directories(gallery + "/_data/" + folder);
      }
      touch(gallery + path);
      touch(gallery + "/_data/" + folder + "/" + name);
      touch(gallery + "/_data/" + folder + "/" + name + "_2.jpg");
    }
    if (batch.commit() != SQLITE_OK) return 1;
  }
  gallery::ImageDb images;
  images.set_handle(connection.handle());
  std::printf("the sweep of unnamed media over %d images (%d files) in %s (ms)\n", n, 3 * n,
              base.c_str());
  {
    std::vector<std::string> paths, covers;
    const auto start = bench_timing::Clock::now();
    images.get_every_file(&paths, &covers);
    std::printf("  of which reading the rows: %8.2f\n", bench_timing::ms_since(start));
  }
  for (int run = 0; run < 3; ++run) {
    for (int k = 0; k < 10; ++k) touch(gallery + "/_upload/f0/gone" + std::to_string(k) + ".jpg");
    const auto start = bench_timing::Clock::now();
    const int removed = gallery::remove_unnamed_media(gallery, images);
    std::printf("  run %d: %8.2f (%d removed)\n", run + 1, bench_timing::ms_since(start), removed);
  }
  images.set_handle(nullptr);
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  fs::remove_all(dir);
  return 0;
}
