// A collector's library through the real host: a generated gallery of
// 100,000 and 1,000,000 images (by default), made like the bench gallery
// (bench_gallery.h) but with the proportions of a large collection: 4,427
// albums, 25,000 tags, 1.33 tag links and half a page view per image at
// 1,000,000 (scaled with the size), authors, and every second image placed.
//
// Printed per size, each row beside the anchors of the same run and with
// the machine's load before and after:
//  - anchor "every image row read once in plain SQLite": one read of every
//    image row in an unkeyed copy of the database (median of 5, the file in
//    the system's cache);
//  - anchor "a fresh process that opens and scans": a forked process that
//    opens the keyed database as the library does and reads every image row
//    once;
//  - the first page after a start (a host started for each page): the time
//    until the host prints its address, the first request of the page, the
//    same page again;
//  - every page warm (median of 5 after one untimed request) and cold (the
//    first request after a gallery switch, median of 3), with its bytes;
//  - the first page after a change (a tag edit through the photo form, an
//    album move, tags added to two photos, the import of one photo), the
//    change itself, and the same page again;
//  - the host's memory after the pages (resident and peak) and its clean
//    exit, which writes the backup copy.
// Then the growth of every page from the smallest to the largest size.
//
// The generated galleries are kept between runs below LARGE_BENCH_CACHE
// (default /var/tmp/moorview-large-bench), one per size; a run
// works on a copy. Generating 1,000,000 images takes a few minutes, a run
// of both sizes some more; `make test` does not run it.
//
// Usage: large_gallery_bench [schema.sql [size ...]]
//   LARGE_BENCH_ONLY=<text> times only the pages whose name holds it (or
//   one of several texts separated by '|').
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_forms.h"
#include "bench_gallery.h"
#include "camera_photo.h"
#include "host_client.h"
#include "storage/database_connection.h"
#include "storage/statement.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_gallery;
using bench_forms::every_filter_body;
using bench_forms::full_search_body;
using bench_timing::Clock;
using bench_timing::ms_since;

constexpr int kWarmRuns = 5;
constexpr int kColdRuns = 3;
constexpr char kGeneratorVersion[] = "v1";
constexpr char kScan[] = "select count(*), sum(length(path)), sum(hit) from _images";

// ---- the gallery ------------------------------------------------------------

struct Shape {
  int albums = 0;
  int tags = 0;
};

Shape shape_of(int n) {
  return {std::max(1, static_cast<int>(static_cast<int64_t>(n) * 4427 / 1000000)),
          std::max(1, n / 40)};
}

// Images imported album by album over 20 years; one in ten also in a second
// album; one tag each, a second for one in three (tags of low numbers
// commoner); half a page view per image; authors and positions.
int generate_collection(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(1000003);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  auto skewed_tag = [&](int tags) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return 1 + static_cast<int64_t>(u * u * tags) % tags;
  };
  const Shape shape = shape_of(n);
  exec(db, "BEGIN");
  insert_albums(db, shape.albums);
  insert_tags(db, shape.tags);
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, date_available, date_creation, date_metadata_update,"
      " date_creation_day, hit, width, height, filesize, ratio, path, ext, level, author,"
      " longitude, latitude)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 4000, 3000, ?9, 1.3333, ?10, 'jpg', 0, ?11,"
      " ?12, ?13)");
  ImageLinks links(db);
  const int64_t per_album = std::max<int64_t>(1, n / shape.albums);
  for (int id = 1; id <= n; ++id) {
    const int64_t album = std::min<int64_t>((id - 1) / per_album, shape.albums - 1);
    const int64_t import_day = kStart / kDay + album * (kSpan / kDay) / shape.albums;
    bind_image_row(&image, id, import_day, uniform);
    image.bind_text(11, "Author " + std::to_string(id % 200));
    if (id % 2 == 0) {
      image.bind_double(12, static_cast<double>((id / 200) % 70 * 5 - 175) + (id % 97) / 100.0);
      image.bind_double(13, static_cast<double>((id / 200) % 32 * 5 - 80) + (id % 89) / 100.0);
    } else {
      image.bind_null(12);
      image.bind_null(13);
    }
    check(image.run(), db, "image");
    image.reset();
    links.to_album(id, album + 1);
    if (uniform(0, 9) == 0) links.to_album(id, uniform(1, shape.albums));
    links.to_tag(id, skewed_tag(shape.tags));
    if (uniform(0, 2) == 0) links.to_tag(id, skewed_tag(shape.tags));
  }
  gallery::Statement favorite(
      db, "insert or ignore into _favorites (user_id, image_id) values (?1, ?2)");
  for (const std::string& who : {user, std::string("someone else")}) {
    for (int i = 0; i < 300; ++i) {
      favorite.bind_text(1, who);
      favorite.bind_int64(2, uniform(1, n));
      check(favorite.run(), db, "favorite");
      favorite.reset();
    }
  }
  gallery::Statement view(db, "insert into _history (date, user_id, image_id) values (?1, ?2, ?3)");
  for (int i = 0; i < n / 2; ++i) {
    view.bind_int64(1, kStart + uniform(0, kSpan - 1));
    view.bind_text(2, user);
    view.bind_int64(3, uniform(1, n));
    check(view.run(), db, "view");
    view.reset();
  }
  exec(db, "COMMIT");
  return shape.albums;
}

// An unkeyed copy of the open keyed database, for the plain anchor.
void write_plain_copy(sqlite3* keyed, const std::string& path) {
  fs::remove(path);
  sqlite3* plain = nullptr;
  check(sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix"),
        plain, "plain copy");
  sqlite3_backup* copy = sqlite3_backup_init(plain, "main", keyed, "main");
  if (copy == nullptr) check(SQLITE_ERROR, plain, "plain copy");
  sqlite3_backup_step(copy, -1);
  check(sqlite3_backup_finish(copy), plain, "plain copy");
  exec(plain, "PRAGMA journal_mode=DELETE");
  sqlite3_close(plain);
}

// The cached gallery of `n` images for this schema, made when missing:
// <cache>/tree (the run tree's data and per-user folders) and plain.db.
std::string cached_gallery(const std::string& schema, int n) {
  const char* base = getenv("LARGE_BENCH_CACHE");
  // Kept by size and generator, not by schema: a gallery made by an older
  // schema is what an upgraded installation opens (the library adds the
  // indexes it lacks on its first open).
  const fs::path dir = fs::path(base != nullptr ? base : "/var/tmp/moorview-large-bench") /
                       (std::to_string(n) + "-" + kGeneratorVersion);
  if (fs::exists(dir / "ready")) return dir.string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto begin = Clock::now();
  BenchTree tree = open_bench_tree("large_gallery_build", schema);
  sqlite3* db = gallery::database_connection().handle();
  generate_collection(db, n, gallery::platform::account_name());
  write_plain_copy(db, (dir / "plain.db").string());
  close_bench_database();
  fs::create_directories(dir / "tree");
  for (const char* part : {"data", "home"})
    fs::copy(fs::path(tree.root) / part, dir / "tree" / part, fs::copy_options::recursive);
  fs::remove_all(tree.root);
  std::ofstream(dir / "ready") << n << "\n";
  std::printf("generated %d images into %s in %.1f s\n", n, dir.c_str(), ms_since(begin) / 1000);
  return dir.string();
}

// A run tree of the cached gallery with the built programs (or those in
// LARGE_BENCH_PROGRAMS: moorview, moorview-create-databases, moorview-media,
// libgallery.so, to time another build on the same gallery); its root.
std::string make_run_tree(const std::string& cache) {
  std::string root = "/tmp/large_gallery_bench.XXXXXX";
  if (mkdtemp(root.data()) == nullptr) std::exit(1);
  for (const char* part : {"data", "home"})
    fs::copy(fs::path(cache) / "tree" / part, fs::path(root) / part, fs::copy_options::recursive);
  fs::create_directories(root + "/bin");
  const char* programs = getenv("LARGE_BENCH_PROGRAMS");
  const fs::path built_bin = fs::path(MOORVIEW_PATH).parent_path();
  for (const char* name : {"moorview", "moorview-create-databases", "moorview-media"})
    fs::copy_file((programs != nullptr ? fs::path(programs) : built_bin) / name,
                  root + "/bin/" + name);
  fs::copy_file(
      programs != nullptr ? fs::path(programs) / "libgallery.so" : fs::path(GALLERY_LIBRARY_PATH),
      root + "/bin/libgallery.so");
  fs::copy(RUN_TREE_TEMPLATE_DIR, root + "/template", fs::copy_options::recursive);
  return root;
}

// ---- anchors ----------------------------------------------------------------

double scan_ms(sqlite3* db) {
  const auto begin = Clock::now();
  gallery::Statement all(db, kScan);
  if (all.step() != SQLITE_ROW) std::exit(1);
  return ms_since(begin);
}

double plain_anchor(const std::string& cache) {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2((cache + "/plain.db").c_str(), &db, SQLITE_OPEN_READONLY, "unix"), db,
        "plain");
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) times.push_back(scan_ms(db));
  sqlite3_close(db);
  return median(times);
}

// A forked process that opens the keyed database and reads every image row
// (once untimed first: the first open adds what an older schema lacks).
double fresh_process_anchor(const std::string& root) {
  std::vector<double> times;
  for (int i = 0; i < 4; ++i) {
    const auto begin = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      gallery::platform::set_folders_for_tests(root, root + "/home/moorview");
      gallery::DatabaseConnection& connection = gallery::database_connection();
      if (connection.open_gallery("public") != SQLITE_OK) _exit(1);
      scan_ms(connection.handle());
      connection.close();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (status != 0) std::exit(1);
    if (i > 0) times.push_back(ms_since(begin));
  }
  return median(times);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// "VmRSS / VmHWM" of a process, in MB.
std::string memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, rss, peak;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::to_string(std::atol(line.c_str() + 6) / 1024);
    if (line.rfind("VmHWM:", 0) == 0) peak = std::to_string(std::atol(line.c_str() + 6) / 1024);
  }
  return rss + " MB resident, " + peak + " MB peak";
}

// ---- the host ---------------------------------------------------------------

struct Host {
  bench::HostProcess process;
  double start_ms = 0;
};

bool start(const std::string& root, Host* host) {
  const auto begin = Clock::now();
  if (!bench::start_host(root, root + "/home", root + "/home", root, &host->process)) return false;
  host->start_ms = ms_since(begin);
  return bench::sign_in(&host->process);
}

double stop(Host* host) {
  const auto begin = Clock::now();
  bench::stop_host(&host->process);
  return ms_since(begin);
}

// A request of a page: a GET, or a POST when `form` is set.
struct Ask {
  std::string target;
  std::string form;
};

// One request; its time in ms, the reply's bytes into *bytes (0 on failure).
double timed(bench::Connection* client, const Ask& ask, size_t* bytes) {
  const auto begin = Clock::now();
  const int status = ask.form.empty()
                         ? client->get(ask.target, true, 600000)
                         : client->send("POST", ask.target, ask.form, "", "", true, 600000);
  const double ms = ms_since(begin);
  *bytes = status == 200 ? client->body().size() : 0;
  if (*bytes == 0) std::fprintf(stderr, "no reply (%d) for %s\n", status, ask.target.c_str());
  return ms;
}

// The browser's navigation to the private gallery and back: the library
// switches galleries, reopening the database.
void switch_galleries(bench::Connection* client, const bench::HostProcess& host) {
  static const char kNavigate[] = "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n";
  const std::string other = "private" + host.host.substr(host.host.find('-'));
  client->send("GET", "/index.html", "", other, kNavigate, true, 600000);
  client->send("GET", "/index.html", "", "", kNavigate, true, 600000);
}

// ---- pages ------------------------------------------------------------------

struct Context {
  int albums = 0;
  std::string month;  // "year-month" of the middle image's posting
};

struct Page {
  const char* name;
  std::function<Ask(const Context&, int)> ask;
};

Ask get(std::string target) { return {std::move(target), ""}; }

std::vector<Page> pages() {
  auto fixed = [](const char* target) {
    return [target](const Context&, int) { return get(target); };
  };
  return {
      {"home (album tiles)", fixed("/index.html")},
      {"album listing (another each)",
       [](const Context& c, int i) {
         return get("/index.html?category=" + std::to_string(1 + (i * 37) % c.albums));
       }},
      {"picture page",
       [](const Context&, int i) {
         return get("/picture.html?category=1&id=" + std::to_string(1 + i));
       }},
      {"favorites", fixed("/index.html?favorites=1")},
      {"calendar month",
       [](const Context& c, int) {
         return get("/index.html?posted_list=1&cal=calendar&posted=" + c.month);
       }},
      {"calendar grid", fixed("/index.html?act=cal")},
      {"search, every criterion (POST)",
       [](const Context&, int i) {
         return Ask{"/index.html?search=q", full_search_body("IMG_" + std::to_string(1 + i % 9))};
       }},
      {"search that finds nothing (POST)",
       [](const Context&, int i) {
         return Ask{"/index.html?search=q", full_search_body("nowhere" + std::to_string(i))};
       }},
      {"search page", fixed("/index.html?search=1")},
      {"quick search, common words",
       [](const Context&, int i) {
         return get("/index.html?q=photo+" + std::to_string(1 + i % 9));
       }},
      {"quick search, a rare word",
       [](const Context&, int i) { return get("/index.html?q=" + std::to_string(43210 + i)); }},
      {"quick search, a word found nowhere",
       [](const Context&, int i) { return get("/index.html?q=zzqx" + std::to_string(i)); }},
      {"quick search, a tag name",
       [](const Context&, int i) { return get("/index.html?q=tag+" + std::to_string(100 + i)); }},
      {"search slider reply", fixed("/index.html?act=slider")},
      {"GPS table", fixed("/index.html?gps=1")},
      {"tag cloud", fixed("/index.html?tags=all")},
      {"tag letters", fixed("/index.html?tags=all&display_mode=letters")},
      {"batch manager, every filter (POST)",
       [](const Context&, int) {
         return Ask{"/admin.html?page=batch_manager&mode=global", every_filter_body("photo")};
       }},
      {"batch manager slider reply", fixed("/ws.php?method=batch.slider")},
      {"statistics of one year", fixed("/admin.html?page=stats&year=2015")},
      {"admin album list", fixed("/admin.html?page=cat_list")},
      {"admin album move page", fixed("/admin.html?page=cat_move")},
      {"admin folder import page", fixed("/admin.html?page=folder")},
  };
}

// The pages timed first after a start.
const char* const kFirstPages[] = {"home (album tiles)", "album listing (another each)",
                                   "tag cloud", "calendar month", "quick search, common words"};

struct Figures {
  double cold = 0, warm = 0;
  size_t bytes = 0;
};

// ---- one size ---------------------------------------------------------------

struct SizeRun {
  int n = 0;
  double plain = 0, fresh = 0;
  std::vector<Figures> pages;
};

bool wanted(const char* name) {
  const char* only = getenv("LARGE_BENCH_ONLY");
  if (only == nullptr) return true;
  const std::string texts = only;
  for (size_t begin = 0; begin <= texts.size();) {
    const size_t end = std::min(texts.find('|', begin), texts.size());
    if (std::string(name).find(texts.substr(begin, end - begin)) != std::string::npos) return true;
    begin = end + 1;
  }
  return false;
}

std::string middle_month(const std::string& cache, int n) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((cache + "/plain.db").c_str(), &db, SQLITE_OPEN_READONLY, "unix");
  std::string month = "2015-1";
  {
    gallery::Statement middle(db, "select date_metadata_update from _images where id = ?1");
    middle.bind_int64(1, n / 2);
    if (middle.step() == SQLITE_ROW) {
      const time_t posted = static_cast<time_t>(middle.column_int64(0));
      std::tm utc{};
      gmtime_r(&posted, &utc);
      month = std::to_string(utc.tm_year + 1900) + "-" + std::to_string(utc.tm_mon + 1);
    }
  }
  sqlite3_close(db);
  return month;
}

void first_pages(const std::string& root, const Context& context, const SizeRun& run) {
  std::printf("\nthe first page after a start (a host started for each), ms\n");
  std::printf("%-34s %9s %9s %9s %9s %10s\n", "page", "address", "first", "again", "exit",
              "first/fresh");
  for (const Page& page : pages()) {
    bool first = false;
    for (const char* name : kFirstPages) first = first || std::string(name) == page.name;
    if (!first || !wanted(page.name)) continue;
    Host host;
    if (!start(root, &host)) std::exit(1);
    size_t bytes = 0;
    double ms = 0, again = 0;
    {
      bench::Connection client(host.process);
      ms = timed(&client, page.ask(context, 0), &bytes);
      again = timed(&client, page.ask(context, 0), &bytes);
    }
    const double exit_ms = stop(&host);
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %9.2fx%s\n", page.name, host.start_ms, ms, again,
                exit_ms, ms / run.fresh, ms <= 1000 && ms <= 2 * run.fresh ? "" : "  << missed");
  }
}

void every_page(bench::Connection* client, const Host& host, const Context& context, SizeRun* run) {
  for (const Page& page : pages()) {
    Figures f;
    if (wanted(page.name)) {
      std::vector<double> cold, warm;
      for (int i = 0; i < kColdRuns; ++i) {
        switch_galleries(client, host.process);
        cold.push_back(timed(client, page.ask(context, i), &f.bytes));
      }
      timed(client, page.ask(context, kColdRuns), &f.bytes);
      for (int i = 0; i < kWarmRuns; ++i)
        warm.push_back(timed(client, page.ask(context, kColdRuns + 1 + i), &f.bytes));
      f.cold = median(cold);
      f.warm = median(warm);
    }
    run->pages.push_back(f);
  }
}

std::string import_source_path() {
  return "/tmp/large_gallery_bench_import_" + std::to_string(getpid()) + ".jpg";
}

// A camera photo to import, written anew for each size (the changes of a
// size remove it at their end).
std::string import_source() {
  const std::string path = import_source_path();
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << bench_photo::photo(5);
  return path;
}

// A write, then the first page after it and the same page again.
void after_changes(bench::Connection* client, const Context& context, const SizeRun& run) {
  struct Change {
    const char* name;
    Ask write;
    Ask page;
  };
  const std::string some_image = std::to_string(run.n / 3);
  const std::vector<Change> changes = {
      {"tag edit (photo form), quick search",
       {"/admin.html?page=photo&photo=" + some_image,
        "name=photo+" + some_image + "&author=&description=&associate=" +
            std::to_string(1 + (run.n / 3 - 1) / std::max(1, run.n / context.albums)) +
            "&tags=~~5~~,~~9~~"},
       get("/index.html?q=photo+7")},
      {"tag edit (photo form), tag cloud",
       {"/admin.html?page=photo&photo=" + some_image,
        "name=photo+" + some_image + "&author=&description=&associate=" +
            std::to_string(1 + (run.n / 3 - 1) / std::max(1, run.n / context.albums)) +
            "&tags=~~6~~"},
       get("/index.html?tags=all")},
      {"album move, home",
       {"/admin.html?page=cat_move", "selection=" + std::to_string(context.albums) + "&parent=1"},
       get("/index.html")},
      {"album move, an album",
       {"/admin.html?page=cat_move", "selection=" + std::to_string(context.albums) + "&parent=0"},
       get("/index.html?category=2")},
      {"batch add tags, quick search",
       {"/ws.php", "method=batch.add_tags&photos=" + some_image + "%2C" +
                       std::to_string(run.n / 5) + "&add_tags=harbour"},
       get("/index.html?q=photo+7")},
      {"import (one photo), quick search",
       {"/upload.html?category=1", "file=" + import_source()},
       get("/index.html?q=photo+7")},
  };
  std::printf("\nthe first page after a change, ms\n");
  std::printf("%-40s %9s %9s %9s %8s\n", "change, page", "write", "first", "again", "ratio");
  for (const Change& change : changes) {
    if (!wanted(change.name)) continue;
    size_t bytes = 0;
    timed(client, change.page, &bytes);  // the page is kept before the change
    const double write = timed(client, change.write, &bytes);
    const double first = timed(client, change.page, &bytes);
    const double again = timed(client, change.page, &bytes);
    std::printf("%-40s %9.1f %9.1f %9.1f %7.1fx%s\n", change.name, write, first, again,
                first / again, first <= 2 * again ? "" : "  << missed");
  }
  fs::remove(import_source_path());
}

SizeRun measure(const std::string& schema, int n) {
  SizeRun run;
  run.n = n;
  const std::string cache = cached_gallery(schema, n);
  const std::string root = make_run_tree(cache);
  Context context;
  context.albums = shape_of(n).albums;
  context.month = middle_month(cache, n);
  std::printf("\n== %d images, %d albums, %d tags; load before: %s\n", n, context.albums,
              shape_of(n).tags, load_average().c_str());
  run.plain = plain_anchor(cache);
  run.fresh = fresh_process_anchor(root);
  std::printf("anchor: every image row read once in plain SQLite      %9.1f ms\n", run.plain);
  std::printf("anchor: a fresh process that opens and scans (keyed)   %9.1f ms\n", run.fresh);
  first_pages(root, context, run);

  Host host;
  if (!start(root, &host)) std::exit(1);
  {
    bench::Connection client(host.process);
    every_page(&client, host, context, &run);
    std::printf(
        "\nevery page, ms (cold: first after a gallery switch, median of %d; warm: "
        "median of %d)\n",
        kColdRuns, kWarmRuns);
    std::printf("%-36s %9s %9s %9s %8s %8s\n", "page", "cold", "warm", "bytes", "cold/pl",
                "warm/pl");
    std::printf("%-36s %9.1f %9.1f %9s\n", "anchor: image rows, plain SQLite", run.plain, run.plain,
                "");
    const std::vector<Page> list = pages();
    for (size_t i = 0; i < list.size(); ++i) {
      const Figures& f = run.pages[i];
      if (f.bytes == 0) continue;
      const bool ok = n >= 1000000 ? f.cold <= 100 && f.warm <= 100 : f.cold <= 50 && f.warm <= 20;
      std::printf("%-36s %9.1f %9.1f %9zu %7.2fx %7.2fx%s\n", list[i].name, f.cold, f.warm, f.bytes,
                  f.cold / run.plain, f.warm / run.plain, ok ? "" : "  << missed");
    }
    after_changes(&client, context, run);
  }
  std::printf("\nhost memory after the pages: %s\n", memory_of(host.process.pid).c_str());
  std::printf("clean exit (with the backup copy): %.1f ms\n", stop(&host));
  std::printf("load after: %s\n", load_average().c_str());
  if (getenv("LARGE_BENCH_KEEP") == nullptr) fs::remove_all(root);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000, 1000000};
  std::vector<SizeRun> runs;
  for (int n : sizes) runs.push_back(measure(schema, n));
  if (runs.size() < 2) return 0;
  const SizeRun& s = runs.front();
  const SizeRun& l = runs.back();
  std::printf("\ngrowth from %d to %d images (warm, ms; the sizes grow %.0fx)\n", s.n, l.n,
              static_cast<double>(l.n) / s.n);
  std::printf("%-36s %9s %9s %7s\n", "page", "small", "large", "growth");
  std::printf("%-36s %9.1f %9.1f %6.1fx\n", "anchor: image rows, plain SQLite", s.plain, l.plain,
              l.plain / s.plain);
  const std::vector<Page> list = pages();
  for (size_t i = 0; i < list.size(); ++i) {
    if (s.pages[i].bytes == 0 || l.pages[i].bytes == 0) continue;
    std::printf("%-36s %9.1f %9.1f %6.1fx\n", list[i].name, s.pages[i].warm, l.pages[i].warm,
                l.pages[i].warm / s.pages[i].warm);
  }
  return 0;
}
