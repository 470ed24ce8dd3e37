// The administration pages through the library's exports, on a generated
// gallery of 100,000 images (500 albums three levels deep, 1,000 tags,
// 90,000 tag links, 50,000 page views, caddie rows) in a keyed run-tree
// database, with a copy of the built library loaded from <tmp>/bin.
//
// Measured (median of many requests, milliseconds): the dashboard, and for
// comparison the album list, the album move page, an album's image-order
// tab, the folder import page and the storage size.
//
// Target: the dashboard under 200 ms.
//
// Usage: admin_pages_bench [schema.sql [images]]
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/account_name.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/statement.h"

namespace {

constexpr int kImagesPerAlbum = 200;
constexpr int kImagesPerTag = 100;
constexpr int64_t kStart = 1104537600;  // 2005-01-01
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

int generate(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(7);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  {
    gallery::Statement insert(db,
                              "insert into _categories (id, name, id_uppercat, uppercats, rank, dir)"
                              " values (?1, ?2, ?3, ?4, ?1, ?5)");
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
      insert.bind_text(5, id % 2 ? "/photos/import " + std::to_string(id) : std::string());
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
      " values (?1, ?2, ?3, ?4, ?4, ?5, ?5, 0, 4000, 3000, 20, 1.3333, ?6, 'jpg', 0)");
  gallery::Statement link(db,
                          "insert or ignore into _image_category (image_id, category_id, rank)"
                          " values (?1, ?2, ?1)");
  gallery::Statement tag(db, "insert or ignore into _image_tag (image_id, tag_id) values (?1, ?2)");
  for (int id = 1; id <= n; ++id) {
    const int64_t posted = kStart + int64_t{id} * 6000;
    const std::string file = "IMG_" + std::to_string(id) + ".JPG";
    image.bind_int64(1, id);
    image.bind_text(2, file);
    image.bind_text(3, "photo " + std::to_string(id));
    image.bind_int64(4, posted);
    image.bind_int64(5, posted / 86400 * 86400);
    image.bind_text(6, "/_upload/2024/" + file);
    check(image.run(), db, "image");
    image.reset();
    link.bind_int64(1, id);
    link.bind_int64(2, (id - 1) / kImagesPerAlbum % albums + 1);
    check(link.run(), db, "link");
    link.reset();
    if (uniform(0, 9) != 0) {
      tag.bind_int64(1, id);
      tag.bind_int64(2, uniform(1, tags));
      check(tag.run(), db, "tag link");
      tag.reset();
    }
  }
  gallery::Statement view(db, "insert into _history (date, user_id, image_id) values (?1, ?2, ?3)");
  for (int i = 0; i < n / 2; ++i) {
    view.bind_int64(1, kStart + int64_t{i} * 3000);
    view.bind_text(2, user);
    view.bind_int64(3, uniform(1, n));
    check(view.run(), db, "view");
    view.reset();
  }
  gallery::Statement caddie(db,
                            "insert or ignore into _caddie (user_id, element_id) values (?1, ?2)");
  for (const std::string& who : {user, std::string("someone else")}) {
    for (int i = 0; i < 500; ++i) {
      caddie.bind_text(1, who);
      caddie.bind_int64(2, uniform(1, n));
      check(caddie.run(), db, "caddie");
      caddie.reset();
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
  GetFn get = nullptr;
  size_t request(const std::string& path) const {
    const std::string url = kHost + path;
    char* body = nullptr;
    char* type = nullptr;
    if (get(url.c_str(), "", &body, &type) != 0) return 0;
    const size_t size = body ? std::char_traits<char>::length(body) : 0;
    free(body);
    free(type);
    return size;
  }
};

double median_ms(const Library& lib, const std::string& path, int runs, size_t* bytes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    *bytes = lib.request(path);
    const auto end = std::chrono::steady_clock::now();
    if (*bytes == 0) {
      std::fprintf(stderr, "no reply for %s\n", path.c_str());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;

  char dir_template[] = "/tmp/admin_pages_bench.XXXXXX";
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
  const int albums = generate(connection.handle(), n, gallery::platform::account_name());
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  std::printf("generated %d images in %d albums in %.1f s\n", n, albums,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());

  setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
  const std::string copy = root + "/bin/libgallery.so";
  std::filesystem::copy_file(GALLERY_LIBRARY_PATH, copy);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  Library lib;
  lib.get = reinterpret_cast<GetFn>(dlsym(handle, "mygetfunc"));
  auto select = reinterpret_cast<SelectFn>(dlsym(handle, "select_gallery"));
  char* body = nullptr;
  char* type = nullptr;
  lib.get("c.html?act=init", "", &body, &type);
  select("public");

  struct Case {
    const char* what;
    std::string path;
    double target;  // 0: no target
  };
  const Case cases[] = {
      {"dashboard", "/admin.html", 200},
      {"album list (top level)", "/admin.html?page=cat_list", 0},
      {"album move page", "/admin.html?page=cat_move", 0},
      {"album image order", "/admin.html?page=album&category=1", 0},
      {"album properties", "/admin.html?page=album&category=2&properties=1", 0},
      {"folder import page", "/admin.html?page=folder", 0},
      {"storage size", "/admin.html?page=storage", 0},
  };
  int failures = 0;
  std::printf("%-26s %10s %10s %8s\n", "request", "median ms", "bytes", "target");
  for (const Case& c : cases) {
    size_t bytes = 0;
    median_ms(lib, c.path, 3, &bytes);  // warm the caches
    const double ms = median_ms(lib, c.path, 21, &bytes);
    const bool ok = c.target == 0 || ms < c.target;
    if (!ok) ++failures;
    if (c.target > 0) {
      std::printf("%-26s %10.2f %10zu %6.0f %s\n", c.what, ms, bytes, c.target, ok ? "ok" : "MISSED");
    } else {
      std::printf("%-26s %10.2f %10zu %8s\n", c.what, ms, bytes, "-");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return failures == 0 ? 0 : 1;
}
