// Every page a visitor or the administrator opens, through the library's
// exports, cold and warm, on two sizes of the bench gallery (by default
// 10,000 and 100,000 images; see bench_gallery.h), with the growth between
// the sizes.
//
//  - cold: the first request after a gallery switch (to the private gallery
//    and back), which reopens the database, so that every page is read and
//    deciphered again, and empties what the switch empties;
//  - warm: the same page again (a listing of a different album, a search
//    of a different word each time).
//
// Anchor: one read of every image row (count, path lengths and visits of
// _images) through the same keyed connection, just opened (cold) and again
// (warm). It is what a page costs that reads every image once; a page well
// below it reads only what it shows.
//
// Targets at the larger size: every page under 50 ms cold and under 20 ms
// warm (the search with every criterion under 50 ms warm), and a growth of
// at most the ratio of the sizes.
//
// Usage: page_costs_bench [schema.sql [small [large]]]
//   PAGE_COSTS_ONLY=<text> times only the pages whose name holds it.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_forms.h"
#include "bench_gallery.h"
#include "storage/database_connection.h"
#include "storage/statement.h"

namespace {

using namespace bench_gallery;
using bench_forms::every_filter_body;
using bench_forms::full_search_body;

constexpr int kRuns = 15;

// The gallery of bench_gallery::generate, and: half of the images placed
// around one spot per album, authors, page views over the last years, and
// a month that holds images.
struct Extras {
  std::string month;  // "year-month" of the middle image's posting
};
Extras extras;

int generate_page_gallery(sqlite3* db, int n, const std::string& user) {
  const int albums = generate(db, n, user);
  exec(db, "BEGIN");
  // Positions: the album's spot (a grid over the globe) plus up to half a
  // degree; every second image.
  exec(
      db,
      "update _images set longitude = ((id / 200) % 70) * 5 - 175 + (id % 97) / 100.0,"
      " latitude = ((id / 200) % 32) * 5 - 80 + (id % 89) / 100.0, author = 'Author ' || (id % 200)"
      " where id % 2 = 0");
  exec(db, "update _images set author = 'Author ' || (id % 200) where id % 2 = 1");
  std::mt19937_64 rng(9);
  gallery::Statement view(db, "insert into _history (date, user_id, image_id) values (?1, ?2, ?3)");
  for (int i = 0; i < n / 2; ++i) {
    view.bind_int64(1, kStart + static_cast<int64_t>(rng() % static_cast<uint64_t>(kSpan)));
    view.bind_text(2, user);
    view.bind_int64(3, 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(n)));
    check(view.run(), db, "view");
    view.reset();
  }
  exec(db, "COMMIT");
  gallery::Statement middle(db, "select date_metadata_update from _images where id = ?1");
  middle.bind_int64(1, n / 2);
  if (middle.step() == SQLITE_ROW) {
    const time_t posted = static_cast<time_t>(middle.column_int64(0));
    std::tm utc{};
    gmtime_r(&posted, &utc);
    extras.month = std::to_string(utc.tm_year + 1900) + "-" + std::to_string(utc.tm_mon + 1);
  }
  return albums;
}

// One page: what is asked in run i (a GET path, or a POST with a body).
struct Page {
  const char* name;
  std::function<size_t(const Library&, int, int albums)> fetch;
  double warm_target;
};

size_t get_path(const Library& lib, const std::string& path) { return lib.request(path); }

std::vector<Page> pages() {
  auto get = [](std::string path) {
    return [path](const Library& lib, int, int) { return get_path(lib, path); };
  };
  return {
      {"home (album tiles)", get("/index.html"), 20},
      {"album listing (another album each)",
       [](const Library& lib, int i, int albums) {
         return get_path(lib, "/index.html?category=" + std::to_string(1 + (i * 37) % albums));
       },
       20},
      {"favorites", get("/index.html?favorites=1"), 20},
      {"calendar month (page and grid)",
       [](const Library& lib, int, int) {
         const size_t page =
             get_path(lib, "/index.html?posted_list=1&cal=calendar&posted=" + extras.month);
         return page == 0 ? 0 : page + get_path(lib, "/index.html?act=cal");
       },
       20},
      {"search, every criterion (POST)",
       [](const Library& lib, int i, int) {
         return lib.post_form("/index.html?search=q",
                              full_search_body("IMG_" + std::to_string(1 + i % 9)));
       },
       50},
      {"search that finds nothing, paged",
       [](const Library& lib, int i, int) {
         const size_t posted =
             lib.post_form("/index.html?search=q", full_search_body("nowhere" + std::to_string(i)));
         return posted == 0 ? 0 : posted + get_path(lib, "/index.html?search=q&start=0");
       },
       20},
      {"search page", get("/index.html?search=1"), 20},
      // Every image is named "photo <id>": "photo" is in every name, a digit
      // in about half, four digits in a few, two digits in about 1 in 20 (too
      // short for the search index's trigrams).
      {"quick search, common words",
       [](const Library& lib, int i, int) {
         return get_path(lib, "/index.html?q=photo+" + std::to_string(1 + i % 9));
       },
       20},
      {"quick search, a rare word",
       [](const Library& lib, int i, int) {
         return get_path(lib, "/index.html?q=" + std::to_string(4321 + i));
       },
       20},
      {"quick search, a two-character word",
       [](const Library& lib, int i, int) {
         return get_path(lib, "/index.html?q=" + std::to_string(11 + i % 89));
       },
       20},
      {"search slider reply", get("/index.html?act=slider"), 20},
      {"GPS table", get("/index.html?gps=1"), 20},
      {"tag cloud", get("/index.html?tags=all"), 20},
      {"tag letters", get("/index.html?tags=all&display_mode=letters"), 20},
      {"batch manager, every filter (POST)",
       [](const Library& lib, int, int) {
         return lib.post_form("/admin.html?page=batch_manager&mode=global",
                              every_filter_body("photo"));
       },
       20},
      {"batch manager slider reply", get("/ws.php?method=batch.slider"), 20},
      {"statistics of one year", get("/admin.html?page=stats&year=2015"), 20},
      {"admin album list", get("/admin.html?page=cat_list"), 20},
      {"admin album move page", get("/admin.html?page=cat_move"), 20},
      {"admin folder import page", get("/admin.html?page=folder"), 20},
  };
}

struct Figures {
  double cold = 0;
  double warm = 0;
  size_t bytes = 0;
};

// Reads every image row once through a keyed connection: cold just after
// opening it, warm once more.
Figures anchor(const BenchTree& tree) {
  gallery::platform::set_folders_for_tests(tree.root, tree.root + "/home/moorview");
  gallery::DatabaseConnection& connection = gallery::database_connection();
  auto scan = [&] {
    gallery::Statement all(connection.handle(),
                           "select count(*), sum(length(path)), sum(hit) from _images");
    return all.step() == SQLITE_ROW ? static_cast<size_t>(all.column_int64(0)) : 0;
  };
  Figures f;
  f.cold = time_runs(
      kRuns, [&](int) { return scan(); },
      [&](int) { check(connection.open_gallery("public"), connection.handle(), "open"); },
      &f.bytes);
  f.warm = time_runs(
      kRuns, [&](int) { return scan(); }, nullptr, &f.bytes);
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  return f;
}

std::vector<Figures> measure(const std::string& schema, int n, Figures* scan) {
  BenchTree tree = make_bench_tree("page_costs_bench", schema, n, generate_page_gallery);
  *scan = anchor(tree);
  load_bench_library(&tree);
  const Library& lib = tree.lib;
  const char* only = getenv("PAGE_COSTS_ONLY");
  std::vector<Figures> figures;
  for (const Page& page : pages()) {
    Figures f;
    if (only == nullptr || std::string(page.name).find(only) != std::string::npos) {
      auto run = [&](int i) { return page.fetch(lib, i, tree.albums); };
      f.cold = time_runs(
          kRuns, run,
          [&](int) {
            lib.select("private");
            lib.select("public");
          },
          &f.bytes);
      run(kRuns);  // fills what the page keeps
      f.warm = time_runs(
          kRuns, [&](int i) { return run(kRuns + 1 + i); }, nullptr, &f.bytes);
    }
    figures.push_back(f);
  }
  remove_bench_tree(&tree, "PAGE_COSTS_KEEP");
  return figures;
}

// The figures of one size, measured in a child process: the library copy
// that a size loads registers the database codec in the engine it shares
// with this process, so that each size needs a process of its own.
std::vector<Figures> measure_apart(const std::string& schema, int n, Figures* scan) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const size_t count = pages().size() + 1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::vector<Figures> all = measure(schema, n, scan);
    all.push_back(*scan);
    const ssize_t written = write(fds[1], all.data(), count * sizeof(Figures));
    _exit(written == static_cast<ssize_t>(count * sizeof(Figures)) ? 0 : 1);
  }
  close(fds[1]);
  std::vector<Figures> all(count);
  size_t got = 0;
  char* out = reinterpret_cast<char*>(all.data());
  while (got < count * sizeof(Figures)) {
    const ssize_t r = read(fds[0], out + got, count * sizeof(Figures) - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != count * sizeof(Figures) || status != 0) {
    std::fprintf(stderr, "the run of %d images failed\n", n);
    std::exit(1);
  }
  *scan = all.back();
  all.pop_back();
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int small = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int large = argc > 3 ? std::atoi(argv[3]) : 100000;
  Figures small_scan, large_scan;
  const std::vector<Figures> a = measure_apart(schema, small, &small_scan);
  const std::vector<Figures> b = measure_apart(schema, large, &large_scan);
  const double growth_limit = static_cast<double>(large) / small;

  std::printf(
      "\nmedian of %d requests through the exports, ms; cold = first after a gallery "
      "switch\n",
      kRuns);
  std::printf("%-36s %9s %9s %6s | %9s %9s %6s | %9s\n", "page", "cold S", "cold L", "growth",
              "warm S", "warm L", "growth", "bytes L");
  auto row = [&](const char* name, const Figures& s, const Figures& l) {
    std::printf("%-36s %9.2f %9.2f %6.1f | %9.2f %9.2f %6.1f | %9zu", name, s.cold, l.cold,
                l.cold / s.cold, s.warm, l.warm, l.warm / s.warm, l.bytes);
  };
  row("anchor: every image row read once", small_scan, large_scan);
  std::printf("\n");
  bool met = true;
  const std::vector<Page> list = pages();
  for (size_t i = 0; i < list.size(); ++i) {
    if (b[i].bytes == 0) continue;
    row(list[i].name, a[i], b[i]);
    // A page of a few milliseconds at both sizes is within its target
    // whatever its growth: the smaller figure is then mostly noise.
    const bool grows = b[i].cold / a[i].cold > growth_limit && b[i].cold > 5;
    const bool warm_grows = b[i].warm / a[i].warm > growth_limit && b[i].warm > 5;
    const bool ok = b[i].cold <= 50 && b[i].warm <= list[i].warm_target && !grows && !warm_grows;
    std::printf("%s  (%.2fx / %.2fx the anchor)\n", ok ? "" : "  << target missed",
                b[i].cold / large_scan.cold, b[i].warm / large_scan.warm);
    met = met && ok;
  }
  std::printf(
      "\nsizes %d and %d images (S, L); targets at L: cold <= 50 ms, warm <= 20 ms "
      "(search, every criterion: 50), growth <= %.0f\ntargets %s\n",
      small, large, growth_limit, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
