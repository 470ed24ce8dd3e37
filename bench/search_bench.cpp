// The search page, the search with every criterion, the GPS places and the
// tag index through the library's exports, as the host calls them, on a
// generated gallery of 100,000 images (albums three levels deep of 200
// images each, 1,000 tags, 200 authors, dates over 20 years, half of the
// images with a GPS position within half a degree of one place per album,
// in all four hemispheres) in a keyed run-tree database: a copy of the built library is
// loaded from <tmp>/bin, so that it takes <tmp> as its root folder.
//
// Measured (median of many requests, milliseconds):
//  - the search page (search=1: album paths, authors, tags);
//  - the search posted with every criterion (words in names and file names,
//    two authors, two tags, a creation-date range, an album with its
//    sub-albums), a different word each time so that nothing is reused;
//  - the date slider reply, first read and then cached;
//  - the GPS places table (gps=1), and the tag letters.
//
// Target: each page under 50 ms.
//
// Usage: search_bench [schema.sql [images]]
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/statement.h"

namespace {

constexpr int kImagesPerAlbum = 200;
constexpr int kImagesPerTag = 100;
constexpr int kAuthors = 200;
// Degrees around its album's place within which an image lies: one album,
// one trip, a town or two. SEARCH_BENCH_SPREAD overrides it (2 gives some
// 10,000 cells, a gallery of nothing but journeys).
double kPlaceSpread = 0.5;
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1104537600;  // 2005-01-01
constexpr int64_t kSpan = 20 * 365 * kDay;
constexpr char kHost[] = "http://public.localhost:47800";

using GetFn = long (*)(const char*, const char*, char**, char**);
using PostFn = long (*)(const char*, const char*, const wchar_t*, char**, char**);
using SelectFn = long (*)(const char*);

void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

std::string author_name(int k) {
  // Every tenth author has a comma in the name, as "Surname, Given" does.
  return k % 10 == 0 ? "Surname" + std::to_string(k) + ", Given" : "Author " + std::to_string(k);
}

// Albums: tops of ten children, each child of ten grandchildren; images in
// imports of 200 to one album, one in ten also in a second; tags; authors;
// half of the images placed within two degrees of their album's place.
int generate(sqlite3* db, int n) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  std::vector<std::pair<double, double>> places(static_cast<size_t>(albums) + 1);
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
      places[static_cast<size_t>(id)] = {real(-175, 175), real(-80, 80)};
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
      // A third of the names Chinese, for the letter boxes' pinyin initials.
      const char* const kChinese[] = {"北京", "红色", "上海", "山", "海边", "花"};
      std::string name = id % 3 == 0 ? std::string(kChinese[id % 6]) + std::to_string(id)
                                     : "tag " + std::to_string(id);
      insert.bind_text(2, name);
      check(insert.run(), db, "tag");
      insert.reset();
    }
  }
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, author, date_available, date_creation,"
      " date_metadata_update, date_creation_day, hit, width, height, filesize, ratio, path, ext,"
      " level, longitude, latitude)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 4000, 3000, ?10, 1.3333, ?11, 'jpg', 0,"
      " ?12, ?13)");
  gallery::Statement link(db,
                          "insert or ignore into _image_category (image_id, category_id, rank)"
                          " values (?1, ?2, ?1)");
  gallery::Statement tag(db, "insert or ignore into _image_tag (image_id, tag_id) values (?1, ?2)");
  const int imports = std::max(1, n / kImagesPerAlbum);
  for (int id = 1; id <= n; ++id) {
    const int64_t import_day =
        kStart / kDay + (id - 1) / kImagesPerAlbum * (kSpan / kDay) / imports;
    const int64_t posted = import_day * kDay + uniform(0, kDay - 1);
    const int64_t created = std::max<int64_t>(kStart, posted - uniform(0, 2 * 365 * kDay));
    const std::string file = "IMG_" + std::to_string(id) + ".JPG";
    const int album = (id - 1) / kImagesPerAlbum % albums + 1;
    image.bind_int64(1, id);
    image.bind_text(2, file);
    image.bind_text(3, "photo " + std::to_string(id));
    if (uniform(0, 4) != 0) image.bind_text(4, author_name(static_cast<int>(uniform(1, kAuthors))));
    image.bind_int64(5, posted);
    image.bind_int64(6, created);
    image.bind_int64(7, posted / kDay * kDay);
    image.bind_int64(8, created / kDay * kDay);
    image.bind_int64(9, uniform(0, 9) < 3 ? uniform(1, 100) : 0);
    image.bind_int64(10, uniform(1, 80));
    image.bind_text(11, "/_upload/" + std::to_string(import_day) + "/" + file);
    if (uniform(0, 1) == 0) {
      const auto [lon, lat] = places[static_cast<size_t>(album)];
      image.bind_double(12, lon + real(-kPlaceSpread, kPlaceSpread));
      image.bind_double(13, lat + real(-kPlaceSpread, kPlaceSpread));
    } else {
      image.bind_double(12, 0);
      image.bind_double(13, 0);
    }
    check(image.run(), db, "image");
    image.reset();
    link.bind_int64(1, id);
    link.bind_int64(2, album);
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
  PostFn post = nullptr;
  SelectFn select = nullptr;

  // One GET (or, with a body, one POST) as the host sends it; the reply's
  // length (0 when declined or empty).
  size_t request(const std::string& path, const std::string* body = nullptr) const {
    const std::string url = path == "c.html?act=init" ? path : kHost + path;
    char* text = nullptr;
    char* type = nullptr;
    const long rc = body == nullptr ? get(url.c_str(), "", &text, &type)
                                    : post(url.c_str(), body->c_str(), L"", &text, &type);
    if (rc != 0) return 0;
    const size_t size = text ? std::char_traits<char>::length(text) : 0;
    free(text);
    free(type);
    return size;
  }
};

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Timed {
  double ms;
  size_t bytes;
};

// Runs `before` (untimed), then times the request of run i, `runs` times.
Timed time_requests(int runs, const std::function<size_t(int)>& request,
                    const std::function<void(int)>& before = nullptr) {
  std::vector<double> times;
  size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    if (before) before(i);
    const auto begin = std::chrono::steady_clock::now();
    bytes = request(i);
    const auto end = std::chrono::steady_clock::now();
    if (bytes == 0) {
      std::fprintf(stderr, "no reply for run %d\n", i);
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  return {median(times), bytes};
}

// The posted form with every criterion; `word` varies between runs.
std::string full_search_body(int word) {
  return "search_allwords=IMG_" + std::to_string(word) +
         "&mode=AND&search_in_name=1&search_in_file=1&search_in_comment=1"
         "&authors=Author+17&authors=Surname20%2C+Given&tags=3&tags=7&tag_mode=OR"
         "&date_type=date_creation&createdate_min=2008-01-01&createdate_max=2016-12-31"
         "&createdate_min0=2005-01-01&createdate_max0=2024-12-31"
         "&postdate_min=2005-01-01&postdate_max=2024-12-31"
         "&postdate_min0=2005-01-01&postdate_max0=2024-12-31"
         "&cat=1&cat=101&subcats=1&submit=1";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (const char* spread = getenv("SEARCH_BENCH_SPREAD")) kPlaceSpread = std::atof(spread);

  char dir_template[] = "/tmp/search_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string root = dir_template;
  const std::string per_user = root + "/home/moorview";
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directories(per_user);

  const auto begin = std::chrono::steady_clock::now();
  gallery::platform::set_folders_for_tests(root, per_user);
  const gallery::DatabaseCreationReport report = gallery::create_missing_databases(root, schema);
  if (!report.error.empty()) {
    std::fprintf(stderr, "databases: %s\n", report.error.c_str());
    return 1;
  }
  gallery::DatabaseConnection& connection = gallery::database_connection();
  check(connection.open_gallery("public"), connection.handle(), "open");
  const int albums = generate(connection.handle(), n);
  int cells = 0;
  {
    gallery::Statement count(connection.handle(),
                             "select count(*) from (select distinct cast(floor(longitude) as int),"
                             " cast(floor(latitude) as int) from _images"
                             " where longitude <> 0 or latitude <> 0)");
    if (count.step() == SQLITE_ROW) cells = static_cast<int>(count.column_int(0));
  }
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("generated %d images in %d albums, %d GPS cells, in %.1f s\n", n, albums, cells,
              seconds);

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
  lib.post = reinterpret_cast<PostFn>(dlsym(lib.handle, "mypostfunc"));
  lib.select = reinterpret_cast<SelectFn>(dlsym(lib.handle, "select_gallery"));
  lib.request("c.html?act=init");
  lib.select("public");

  const int runs = 41;
  std::printf("\nmedian of %d requests through the exports, milliseconds\n", runs);
  std::printf("%-52s %9s %9s\n", "request", "ms", "bytes");
  bool met = true;
  auto get = [&](const std::string& path) {
    return [&lib, path](int) { return lib.request(path); };
  };
  struct Measure {
    const char* what;
    int runs;
    std::function<size_t(int)> request;
  };
  // The slider reply reads the day lists once; the gallery state keeps them
  // until the images change: its first request is timed alone.
  const Measure measures[] = {
      {"/index.html?search=1 (the search page)", runs, get("/index.html?search=1")},
      {"POST /index.html?search=q (every criterion)", runs,
       [&](int i) {
         const std::string body = full_search_body(1 + i % 9);
         return lib.request("/index.html?search=q", &body);
       }},
      {"/index.html?search=q (the same search, paging)", runs, get("/index.html?search=q")},
      {"/index.html?act=slider (first, lists read)", 1, get("/index.html?act=slider")},
      {"/index.html?act=slider (cached lists)", runs, get("/index.html?act=slider")},
      {"/index.html?gps=1 (GPS places)", runs, get("/index.html?gps=1")},
      {"/index.html?tags=all&display_mode=letters", runs,
       get("/index.html?tags=all&display_mode=letters")},
      {"/index.html?tags=all (cloud)", runs, get("/index.html?tags=all")},
  };
  // SEARCH_BENCH_ONLY=<text> times only the requests whose name holds it
  // (for a profiler).
  const char* only = getenv("SEARCH_BENCH_ONLY");
  for (const Measure& m : measures) {
    if (only != nullptr && std::string(m.what).find(only) == std::string::npos) continue;
    const Timed t = time_requests(m.runs, m.request);
    const bool ok = t.ms < 50;
    std::printf("%-52s %9.3f %9zu%s\n", m.what, t.ms, t.bytes, ok ? "" : "  << target missed");
    met = met && ok;
  }

  dlclose(lib.handle);
  if (getenv("SEARCH_BENCH_KEEP") == nullptr) std::filesystem::remove_all(root);
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
