// What the start's sweep of unnamed media costs on a large gallery: N
// images (default 100,000) in folders of 500, each with its stored file
// and two thumbnails (3 N files), named by rows of the gallery's keyed
// database; then the sweep over the media trees, timed three times (the
// first with a cold row cache), with a few unnamed files each time.
//
// Then the start itself, after a run killed and after a clean exit: the
// bench gallery of N images (bench_gallery.h) with its 3 N files, opened by
// a copy of the library in a fresh process for each start, as the host
// opens it: the gallery's selection (which sweeps both galleries, or takes
// the clean exit's note and leaves the walk out), the first page (home)
// and the same page again. A start that ends with close_gallery is a clean
// exit (timed too: it writes the notes); one that ends without is a kill.
//
//   build/bench/start_sweep_bench [N] [folder] [schema.sql]
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_gallery.h"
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

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " / " + five;
}

// The figures of one start, in ms.
struct Start {
  double select = 0;  // the gallery's selection, with its sweep
  double first = 0;   // the first page (home)
  double again = 0;   // the same page again
  double exit = 0;    // close_gallery, for a clean exit
};

// One start of the library copy `library` on the tree at `root` in a fresh
// process, ended cleanly (`clean`) or as by a kill.
Start start_once(const std::string& root, const std::string& library, bool clean) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    bench_gallery::Library lib;
    lib.handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) _exit(1);
    lib.get = reinterpret_cast<bench_gallery::GetFn>(dlsym(lib.handle, "mygetfunc"));
    lib.select = reinterpret_cast<bench_gallery::SelectFn>(dlsym(lib.handle, "select_gallery"));
    const auto close_gallery =
        reinterpret_cast<close_gallery_fn>(dlsym(lib.handle, "close_gallery"));
    Start figures;
    lib.request("c.html?act=init");
    auto begin = bench_timing::Clock::now();
    lib.select("public");
    figures.select = bench_timing::ms_since(begin);
    begin = bench_timing::Clock::now();
    const bool answered = lib.request("/index.html") > 0;
    figures.first = bench_timing::ms_since(begin);
    begin = bench_timing::Clock::now();
    lib.request("/index.html");
    figures.again = bench_timing::ms_since(begin);
    if (clean) {
      begin = bench_timing::Clock::now();
      close_gallery();
      figures.exit = bench_timing::ms_since(begin);
    }
    const bool sent = write(fds[1], &figures, sizeof figures) == sizeof figures;
    _exit(answered && sent ? 0 : 1);  // a kill leaves as abruptly
  }
  close(fds[1]);
  Start figures;
  const bool got = read(fds[0], &figures, sizeof figures) == sizeof figures;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a start failed\n");
    std::exit(1);
  }
  return figures;
}

// The starts after a kill and after a clean exit, interleaved, on the bench
// gallery of `n` images with its media files.
void time_starts(int n, const std::string& schema) {
  bench_gallery::BenchTree tree = bench_gallery::make_bench_tree("start_sweep_bench", schema, n);
  const std::string gallery = tree.root + "/data/public";
  gallery::platform::set_folders_for_tests(tree.root, tree.root + "/home/moorview");
  gallery::DatabaseConnection& connection = gallery::database_connection();
  if (connection.open_gallery("public") != SQLITE_OK) std::exit(1);
  int files = 0;
  {
    gallery::Statement rows(connection.handle(), "select path from _images");
    while (rows.step() == SQLITE_ROW) {
      const std::string path = rows.column_text(0);
      const std::string below = path.substr(std::string("/_upload/").size());
      fs::create_directories(fs::path(gallery + path).parent_path());
      fs::create_directories(fs::path(gallery + "/_data/" + below).parent_path());
      touch(gallery + path);
      touch(gallery + "/_data/" + below);
      touch(gallery + "/_data/" + below + "_2.jpg");
      files += 3;
    }
  }
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  const std::string library = tree.root + "/bin/libgallery.so";
  fs::copy_file(GALLERY_LIBRARY_PATH, library);

  std::printf("\nthe start of the library on the bench gallery of %d images (%d files), ms\n", n,
              files);
  std::printf("load average before: %s\n", load_average().c_str());
  (void)start_once(tree.root, library, true);  // the first start walks: no note yet
  std::vector<double> select[2], first[2], again[2], exits;
  for (int run = 0; run < 3; ++run) {
    // After the clean exit of the start before; this one ends as by a kill.
    const Start after_clean = start_once(tree.root, library, false);
    // After that kill; it ends cleanly, for the next.
    for (int k = 0; k < 10; ++k) touch(gallery + "/_upload/gone" + std::to_string(k) + ".jpg");
    const Start after_kill = start_once(tree.root, library, true);
    int left = 0;
    for (int k = 0; k < 10; ++k)
      left += fs::exists(gallery + "/_upload/gone" + std::to_string(k) + ".jpg") ? 1 : 0;
    if (left != 0) std::fprintf(stderr, "the walk after a kill left %d unnamed files\n", left);
    const Start* starts[2] = {&after_kill, &after_clean};
    for (int i = 0; i < 2; ++i) {
      select[i].push_back(starts[i]->select);
      first[i].push_back(starts[i]->first);
      again[i].push_back(starts[i]->again);
    }
    exits.push_back(after_kill.exit);
  }
  std::printf("%-22s %26s %22s %14s\n", "start", "selection with the sweep", "first page (home)",
              "page again");
  const char* names[2] = {"after a kill", "after a clean exit"};
  for (int i = 0; i < 2; ++i) {
    std::printf("%-22s", names[i]);
    for (const std::vector<double>* runs : {&select[i], &first[i], &again[i]}) {
      std::string cell;
      for (double ms : *runs) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.1f", cell.empty() ? "" : " / ", ms);
        cell += text;
      }
      std::printf(" %24s", cell.c_str());
    }
    std::printf("\n");
  }
  std::printf("the clean exit (close_gallery, writing the notes), median: %.1f\n",
              bench_timing::median(exits));
  std::printf("load average after: %s\n", load_average().c_str());
  if (getenv("START_SWEEP_BENCH_KEEP") == nullptr) fs::remove_all(tree.root);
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
  time_starts(n, schema);
  return 0;
}
