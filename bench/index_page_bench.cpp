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
// The same requests are then timed through bin/moorview on the same run tree,
// and the difference printed as the host's overhead per request.
//
// Targets: an index page under 50 ms, a thumbnail page under 10 ms, the
// host's overhead under 1 ms.
//
// Usage: index_page_bench [schema.sql [images]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_gallery.h"
#include "host_client.h"

namespace {

using namespace bench_gallery;

// One timed request kind: what it asks, what runs untimed before each, and
// its target in milliseconds.
struct Case {
  const char* what;
  std::function<std::string(int)> path;
  std::function<void(const Fetch&, int)> before;
  double target;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;

  BenchTree tree = make_bench_tree("index_page_bench", schema, n);
  load_bench_library(&tree);
  const std::string& root = tree.root;
  const int albums = tree.albums;
  const Library& lib = tree.lib;

  const int runs = 41;
  auto album = [&](int i) { return std::to_string(1 + (i * 37) % albums); };
  const std::vector<Case> cases = {
      {"/index.html (home, album tiles)", [](int) { return std::string("/index.html"); }, nullptr,
       50},
      {"/index.html?category=N (a new album each)",
       [&](int i) { return "/index.html?category=" + album(i); }, nullptr, 50},
      {"/index.html?category=N (the same again)",
       [&](int) { return "/index.html?category=" + album(7); }, nullptr, 50},
      {"/index.html?most_visited=1 (rebuilt)",
       [](int) { return std::string("/index.html?most_visited=1"); }, nullptr, 50},
      {"/index.html?favorites=1 (reloaded)",
       [](int) { return std::string("/index.html?favorites=1"); }, nullptr, 50},
      {"/page.html?page=N of an album",
       [](int i) { return "/page.html?page=" + std::to_string(1 + i % 4); },
       [&](const Fetch& fetch, int i) {
         if (i % 4 == 0) fetch("/index.html?category=" + album(i));
       },
       10},
  };
  auto run_all = [&](const Fetch& fetch, std::vector<double>* ms, std::vector<size_t>* sizes) {
    for (const Case& c : cases) {
      size_t bytes = 0;
      std::function<void(int)> before;
      if (c.before) before = [&](int i) { c.before(fetch, i); };
      ms->push_back(time_requests(fetch, runs, c.path, before, &bytes));
      sizes->push_back(bytes);
    }
  };

  std::vector<double> export_ms, host_ms;
  std::vector<size_t> sizes, host_sizes;
  run_all([&](const std::string& path) { return lib.request(path); }, &export_ms, &sizes);
  // The host opens the same databases: this process lets go of them first.
  dlclose(tree.lib.handle);
  tree.lib.handle = nullptr;

  // The same requests through the host on the same run tree, one keep-alive
  // connection: the difference is what the host adds to each request.
  namespace fs = std::filesystem;
  const fs::path built_bin = fs::path(MOORVIEW_PATH).parent_path();
  for (const char* name : {"moorview", "moorview-create-databases", "moorview-media"})
    fs::copy_file(built_bin / name, root + "/bin/" + name);
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);
  bench::HostProcess host;
  if (!bench::start_host(root, root + "/home", root + "/home", root, &host) ||
      !bench::sign_in(&host)) {
    std::fprintf(stderr, "cannot start and sign in to the host on %s\n", root.c_str());
    bench::stop_host(&host);
    return 1;
  }
  {
    bench::Connection client(host);
    run_all(
        [&](const std::string& path) -> size_t {
          return client.get(path, true) == 200 ? client.body().size() : 0;
        },
        &host_ms, &host_sizes);
  }
  bench::stop_host(&host);

  std::printf(
      "\nmedian of %d requests, milliseconds: through the exports, through the host\n"
      "(one keep-alive connection) and what the host adds\n",
      runs);
  std::printf("%-44s %9s %9s %9s %9s\n", "request", "exports", "host", "overhead", "bytes");
  bool met = true;
  std::vector<double> overheads;
  for (size_t i = 0; i < cases.size(); ++i) {
    const double overhead = host_ms[i] - export_ms[i];
    overheads.push_back(overhead);
    const bool ok = export_ms[i] < cases[i].target && host_ms[i] < cases[i].target;
    std::printf("%-44s %9.3f %9.3f %9.3f %9zu%s\n", cases[i].what, export_ms[i], host_ms[i],
                overhead, sizes[i], ok ? "" : "  << target missed");
    met = met && ok;
  }
  // One difference of two medians is noisy on a busy machine; the median
  // over the request kinds is the figure.
  const double host_overhead = median(overheads);
  std::printf("%-44s %29.3f%s\n", "host overhead per request (median)", host_overhead,
              host_overhead < 1.0 ? "" : "  << target missed");
  met = met && host_overhead < 1.0;

  // INDEX_BENCH_KEEP=1 keeps the run tree (and the library copy, for a
  // profiler's symbols).
  if (getenv("INDEX_BENCH_KEEP") == nullptr) std::filesystem::remove_all(root);
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
