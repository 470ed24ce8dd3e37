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
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_client.h"
#include "platform/account_name.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/statement.h"

namespace {

constexpr int kImagesPerAlbum = 200;
constexpr int kImagesPerTag = 100;
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1104537600;  // 2005-01-01
constexpr int64_t kSpan = 20 * 365 * kDay;
constexpr char kHost[] = "http://public.localhost:47800";

using GetFn = long (*)(const char*, const char*, char**, char**);
using SelectFn = long (*)(const char*);

void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// Albums: tops of ten children, each child of ten grandchildren; images in
// imports of 200 to one album, one in ten also in a second; tags; the
// favorites of the account user and of another one.
int generate(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  {
    gallery::Statement insert(db,
                              "insert into _categories (id, name, id_uppercat, uppercats, rank)"
                              " values (?1, ?2, ?3, ?4, ?1)");
    std::vector<std::string> paths(static_cast<size_t>(albums) + 1);
    for (int id = 1; id <= albums; ++id) {
      int parent = id;
      std::string path = std::to_string(id);
      if (id % 100 != 1) {
        parent = id % 10 == 1 ? (id - 1) / 100 * 100 + 1 : (id - 1) / 10 * 10 + 1;
        path = paths[static_cast<size_t>(parent)] + "," + path;
      }
      paths[static_cast<size_t>(id)] = path;
      insert.bind_int64(1, id);
      insert.bind_text(2, "Album " + std::to_string(id));
      insert.bind_int64(3, parent);
      insert.bind_text(4, path);
      check(insert.run(), db, "album");
      insert.reset();
    }
  }
  const int tags = std::max(1, n / kImagesPerTag);
  {
    gallery::Statement insert(db, "insert into _tags (id, name, url_name) values (?1, ?2, ?2)");
    for (int id = 1; id <= tags; ++id) {
      insert.bind_int64(1, id);
      insert.bind_text(2, "tag " + std::to_string(id));
      check(insert.run(), db, "tag");
      insert.reset();
    }
  }
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, date_available, date_creation, date_metadata_update,"
      " date_creation_day, hit, width, height, filesize, ratio, path, ext, level)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 4000, 3000, ?9, 1.3333, ?10, 'jpg', 0)");
  gallery::Statement link(db,
                          "insert or ignore into _image_category (image_id, category_id, rank)"
                          " values (?1, ?2, ?1)");
  gallery::Statement tag(db, "insert or ignore into _image_tag (image_id, tag_id) values (?1, ?2)");
  gallery::Statement favorite(db,
                              "insert or ignore into _favorites (user_id, image_id) values (?1, ?2)");
  const int imports = std::max(1, n / kImagesPerAlbum);
  for (int id = 1; id <= n; ++id) {
    const int64_t import_day =
        kStart / kDay + (id - 1) / kImagesPerAlbum * (kSpan / kDay) / imports;
    const int64_t posted = import_day * kDay + uniform(0, kDay - 1);
    const int64_t created = std::max<int64_t>(kStart, posted - uniform(0, 2 * 365 * kDay));
    const std::string file = "IMG_" + std::to_string(id) + ".JPG";
    image.bind_int64(1, id);
    image.bind_text(2, file);
    image.bind_text(3, "photo " + std::to_string(id));
    image.bind_int64(4, posted);
    image.bind_int64(5, created);
    image.bind_int64(6, posted / kDay * kDay);
    image.bind_int64(7, created / kDay * kDay);
    image.bind_int64(8, uniform(0, 9) < 3 ? uniform(1, 100) : 0);
    image.bind_int64(9, uniform(1, 80));
    image.bind_text(10, "/_upload/" + std::to_string(import_day) + "/" + file);
    check(image.run(), db, "image");
    image.reset();
    link.bind_int64(1, id);
    link.bind_int64(2, (id - 1) / kImagesPerAlbum % albums + 1);
    check(link.run(), db, "link");
    link.reset();
    if (uniform(0, 9) == 0) {
      link.bind_int64(1, id);
      link.bind_int64(2, uniform(1, albums));
      check(link.run(), db, "link");
      link.reset();
    }
    if (uniform(0, 9) != 0) {
      tag.bind_int64(1, id);
      tag.bind_int64(2, uniform(1, tags));
      check(tag.run(), db, "tag link");
      tag.reset();
    }
  }
  for (const std::string& who : {user, std::string("someone else")}) {
    for (int i = 0; i < 300; ++i) {
      favorite.bind_text(1, who);
      favorite.bind_int64(2, uniform(1, n));
      check(favorite.run(), db, "favorite");
      favorite.reset();
    }
  }
  exec(db, "COMMIT");
  return albums;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Library {
  void* handle = nullptr;
  GetFn get = nullptr;
  SelectFn select = nullptr;

  // One GET as the host sends it; the reply's length (0 when declined).
  size_t request(const std::string& path) const {
    const std::string url = path == "c.html?act=init" ? path : kHost + path;
    char* body = nullptr;
    char* type = nullptr;
    if (get(url.c_str(), "", &body, &type) != 0) return 0;
    const size_t size = body ? std::char_traits<char>::length(body) : 0;
    free(body);
    free(type);
    return size;
  }
};

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

using Fetch = std::function<size_t(const std::string&)>;

// Runs `before` (untimed) and then times `path`, `runs` times; the median.
double time_requests(const Fetch& fetch, int runs, const std::function<std::string(int)>& path,
                     const std::function<void(int)>& before, size_t* bytes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (before) before(i);
    const std::string url = path(i);
    const auto begin = std::chrono::steady_clock::now();
    *bytes = fetch(url);
    const auto end = std::chrono::steady_clock::now();
    if (*bytes == 0) {
      std::fprintf(stderr, "no reply for %s\n", url.c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  return median(times);
}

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

  char dir_template[] = "/tmp/index_page_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string root = dir_template;
  const std::string per_user = root + "/home/moorview";
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directories(per_user);

  // The databases, written by this process through the storage layer.
  const auto begin = std::chrono::steady_clock::now();
  gallery::platform::set_folders_for_tests(root, per_user);
  const gallery::DatabaseCreationReport report = gallery::create_missing_databases(root, schema);
  if (!report.error.empty()) {
    std::fprintf(stderr, "databases: %s\n", report.error.c_str());
    return 1;
  }
  gallery::DatabaseConnection& connection = gallery::database_connection();
  check(connection.open_gallery("public"), connection.handle(), "open");
  // The favorites of the account user, whom the library shows the pages.
  const int albums = generate(connection.handle(), n, gallery::platform::account_name());
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("generated %d images in %d albums in %.1f s\n", n, albums, seconds);

  // The library copy, with its per-user folder below <tmp>.
  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  const std::string copy = root + "/bin/libgallery.so";
  std::filesystem::copy_file(GALLERY_LIBRARY_PATH, copy);
  Library lib;
  lib.handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  lib.get = reinterpret_cast<GetFn>(dlsym(lib.handle, "mygetfunc"));
  lib.select = reinterpret_cast<SelectFn>(dlsym(lib.handle, "select_gallery"));
  char* body = nullptr;
  char* type = nullptr;
  lib.get("c.html?act=init", "", &body, &type);
  lib.select("public");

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
      {"/page.html?page=N of an album", [](int i) { return "/page.html?page=" + std::to_string(1 + i % 4); },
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
  dlclose(lib.handle);

  // The same requests through the host on the same run tree, one keep-alive
  // connection: the difference is what the host adds to each request.
  namespace fs = std::filesystem;
  const fs::path built_bin = fs::path(MOORVIEW_PATH).parent_path();
  for (const char* name : {"moorview", "moorview-create-databases"})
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

  std::printf("\nmedian of %d requests, milliseconds: through the exports, through the host\n"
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
