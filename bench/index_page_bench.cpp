// The index page and the thumbnail pages through the library's exports, as
// the host calls them, on a generated gallery of 100,000 images (albums
// three levels deep of 200 images each, tags, favorites, visits, dates over
// 20 years) in a keyed run-tree database: a copy of the built library is
// loaded from <tmp>/bin, so that it takes <tmp> as its root folder.
//
// Measured (median of many requests, milliseconds):
//  - the home page (album tiles);
//  - an album listing whose request differs from the one before (the first
//    20 images read anew), and the same listing asked again (kept);
//  - the most-visited listing, which is rebuilt on every request;
//  - a thumbnail page ("/page.html?page=N") of an album listing.
//
// Targets: an index page under 50 ms, a thumbnail page under 10 ms.
//
// Usage: index_page_bench [schema.sql [images]]
#include "bench_gallery.h"

using bench_gallery::Library;
using bench_gallery::time_requests;

int main(int argc, char** argv) {
  const std::string schema = bench_gallery::read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  bench_gallery::BenchTree tree = bench_gallery::make_bench_tree("index_page_bench", schema, n);
  bench_gallery::load_bench_library(&tree);
  const Library& lib = tree.lib;
  const int albums = tree.albums;

  const int runs = 41;
  size_t bytes = 0;
  std::printf("\nmedian of %d requests through the exports, milliseconds\n", runs);
  std::printf("%-44s %9s %9s\n", "request", "ms", "bytes");
  auto report_line = [&](const char* what, double ms, double target) {
    std::printf("%-44s %9.3f %9zu%s\n", what, ms, bytes,
                ms < target ? "" : "  << target missed");
    return ms < target;
  };
  bool met = true;
  auto album = [&](int i) { return std::to_string(1 + (i * 37) % albums); };

  double ms = time_requests(lib, runs, [](int) { return std::string("/index.html"); }, nullptr,
                            &bytes);
  met = report_line("/index.html (home, album tiles)", ms, 50) && met;
  ms = time_requests(lib, runs,
                     [&](int i) { return "/index.html?category=" + album(i); }, nullptr, &bytes);
  met = report_line("/index.html?category=N (a new album each)", ms, 50) && met;
  ms = time_requests(lib, runs, [&](int) { return "/index.html?category=" + album(7); }, nullptr,
                     &bytes);
  met = report_line("/index.html?category=N (the same again)", ms, 50) && met;
  ms = time_requests(lib, runs, [](int) { return std::string("/index.html?most_visited=1"); },
                     nullptr, &bytes);
  met = report_line("/index.html?most_visited=1 (rebuilt)", ms, 50) && met;
  ms = time_requests(lib, runs, [](int) { return std::string("/index.html?favorites=1"); },
                     nullptr, &bytes);
  met = report_line("/index.html?favorites=1 (reloaded)", ms, 50) && met;
  ms = time_requests(
      lib, runs, [&](int i) { return "/page.html?page=" + std::to_string(1 + i % 4); },
      [&](int i) {
        if (i % 4 == 0) lib.request("/index.html?category=" + album(i));
      },
      &bytes);
  met = report_line("/page.html?page=N of an album", ms, 10) && met;

  // INDEX_BENCH_KEEP=1 keeps the run tree (and the library copy, for a
  // profiler's symbols).
  bench_gallery::remove_bench_tree(&tree, "INDEX_BENCH_KEEP");
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
