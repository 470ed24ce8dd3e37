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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_gallery.h"

namespace {

using namespace bench_gallery;

// The bench gallery's albums (every other one with a source folder) and
// tags; images posted 6,000 s apart, tag links, page views of the user and
// caddie rows of the user and another one.
int generate_admin_gallery(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(7);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  insert_albums(db, albums, [](int id) {
    return id % 2 ? "/photos/import " + std::to_string(id) : std::string();
  });
  const int tags = std::max(1, n / kImagesPerTag);
  insert_tags(db, tags);
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, date_available, date_creation, date_metadata_update,"
      " date_creation_day, hit, width, height, filesize, ratio, path, ext, level)"
      " values (?1, ?2, ?3, ?4, ?4, ?5, ?5, 0, 4000, 3000, 20, 1.3333, ?6, 'jpg', 0)");
  ImageLinks links(db);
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
    links.to_album(id, (id - 1) / kImagesPerAlbum % albums + 1);
    if (uniform(0, 9) != 0) links.to_tag(id, uniform(1, tags));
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

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;

  BenchTree tree = make_bench_tree("admin_pages_bench", schema, n, generate_admin_gallery);
  load_bench_library(&tree);
  const Library& lib = tree.lib;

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
    auto path = [&c](int) { return c.path; };
    time_requests(lib, 3, path, nullptr, &bytes);  // warm the caches
    const double ms = time_requests(lib, 21, path, nullptr, &bytes);
    const bool ok = c.target == 0 || ms < c.target;
    if (!ok) ++failures;
    if (c.target > 0) {
      std::printf("%-26s %10.2f %10zu %6.0f %s\n", c.what, ms, bytes, c.target,
                  ok ? "ok" : "MISSED");
    } else {
      std::printf("%-26s %10.2f %10zu %8s\n", c.what, ms, bytes, "-");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(tree.root, ignored);
  return failures == 0 ? 0 : 1;
}
