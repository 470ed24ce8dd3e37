// The bench gallery of the benchmarks through the exports (100,000 images
// by default): a generated gallery of N images (albums three levels deep of
// 200 images each, tags, favorites, visits, dates over 20 years) written
// into a keyed run-tree database, and the timing of requests to a loaded
// copy of the library.
#pragma once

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

#include "bench_timing.h"
#include "entry/exports.h"
#include "platform/account_name.h"
#include "platform/root_folder.h"
#include "storage/database_connection.h"
#include "storage/database_creation_keyed.h"
#include "storage/statement.h"

namespace bench_gallery {

constexpr int kImagesPerAlbum = 200;
constexpr int kImagesPerTag = 100;
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1104537600;  // 2005-01-01
constexpr int64_t kSpan = 20 * 365 * kDay;
constexpr char kHost[] = "http://public.localhost:47800";

using GetFn = mygetfunc_fn;
using PostFn = mypostfunc_fn;
using SelectFn = select_gallery_fn;

inline void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

inline void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// The album tree: tops of ten children, each child of ten grandchildren,
// named "Album N"; `dir` gives an album's source folder (none when null).
inline void insert_albums(sqlite3* db, int albums,
                          const std::function<std::string(int)>& dir = nullptr) {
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
    if (dir) {
      insert.bind_text(5, dir(id));
    } else {
      insert.bind_null(5);
    }
    check(insert.run(), db, "album");
    insert.reset();
  }
}

// Tags "tag 1" to "tag N".
inline void insert_tags(sqlite3* db, int tags) {
  gallery::Statement insert(db, "insert into _tags (id, name, url_name) values (?1, ?2, ?2)");
  for (int id = 1; id <= tags; ++id) {
    insert.bind_int64(1, id);
    insert.bind_text(2, "tag " + std::to_string(id));
    check(insert.run(), db, "tag");
    insert.reset();
  }
}

// Writes the links of images to their albums and tags.
class ImageLinks {
 public:
  explicit ImageLinks(sqlite3* db)
      : db_(db),
        album_(db,
               "insert or ignore into _image_category (image_id, category_id, rank)"
               " values (?1, ?2, ?1)"),
        tag_(db, "insert or ignore into _image_tag (image_id, tag_id) values (?1, ?2)") {}

  void to_album(int64_t image, int64_t album) { insert(&album_, image, album, "link"); }
  void to_tag(int64_t image, int64_t tag) { insert(&tag_, image, tag, "tag link"); }

 private:
  void insert(gallery::Statement* statement, int64_t image, int64_t other, const char* what) {
    statement->bind_int64(1, image);
    statement->bind_int64(2, other);
    check(statement->run(), db_, what);
    statement->reset();
  }

  sqlite3* db_;
  gallery::Statement album_;
  gallery::Statement tag_;
};

// Binds ?1 to ?10 of an image row as the generators write it (id, file,
// name, posting and creation times and days, hits, file size, path): image
// `id`, imported on `import_day`, its random parts drawn from `uniform`.
template <typename Uniform>
void bind_image_row(gallery::Statement* image, int64_t id, int64_t import_day, Uniform& uniform) {
  const int64_t posted = import_day * kDay + uniform(0, kDay - 1);
  const int64_t created = std::max<int64_t>(kStart, posted - uniform(0, 2 * 365 * kDay));
  const std::string file = "IMG_" + std::to_string(id) + ".JPG";
  image->bind_int64(1, id);
  image->bind_text(2, file);
  image->bind_text(3, "photo " + std::to_string(id));
  image->bind_int64(4, posted);
  image->bind_int64(5, created);
  image->bind_int64(6, posted / kDay * kDay);
  image->bind_int64(7, created / kDay * kDay);
  image->bind_int64(8, uniform(0, 9) < 3 ? uniform(1, 100) : 0);
  image->bind_int64(9, uniform(1, 80));
  image->bind_text(10, "/_upload/" + std::to_string(import_day) + "/" + file);
}

// Albums (insert_albums); images in imports of 200 to one album, one in ten
// also in a second; tags; the favorites of the account user and of another
// one.
inline int generate(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  insert_albums(db, albums);
  const int tags = std::max(1, n / kImagesPerTag);
  insert_tags(db, tags);
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, date_available, date_creation, date_metadata_update,"
      " date_creation_day, hit, width, height, filesize, ratio, path, ext, level)"
      " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 4000, 3000, ?9, 1.3333, ?10, 'jpg', 0)");
  ImageLinks links(db);
  gallery::Statement favorite(
      db, "insert or ignore into _favorites (user_id, image_id) values (?1, ?2)");
  const int imports = std::max(1, n / kImagesPerAlbum);
  for (int id = 1; id <= n; ++id) {
    const int64_t import_day =
        kStart / kDay + (id - 1) / kImagesPerAlbum * (kSpan / kDay) / imports;
    bind_image_row(&image, id, import_day, uniform);
    check(image.run(), db, "image");
    image.reset();
    links.to_album(id, (id - 1) / kImagesPerAlbum % albums + 1);
    if (uniform(0, 9) == 0) links.to_album(id, uniform(1, albums));
    if (uniform(0, 9) != 0) links.to_tag(id, uniform(1, tags));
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

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The length of a reply of the exports (0 when empty), which it frees.
inline size_t take_reply(char* body, char* type) {
  const size_t size = body ? std::char_traits<char>::length(body) : 0;
  free(body);
  free(type);
  return size;
}

struct Library {
  void* handle = nullptr;
  GetFn get = nullptr;
  PostFn post = nullptr;
  SelectFn select = nullptr;

  // One GET as the host sends it; the reply's length (0 when declined).
  size_t request(const std::string& path) const {
    const std::string url = path == "c.html?act=init" ? path : kHost + path;
    char* body = nullptr;
    char* type = nullptr;
    if (get(url.c_str(), "", &body, &type) != 0) return 0;
    return take_reply(body, type);
  }

  // One POST of `form` as the host sends it; the same.
  size_t post_form(const std::string& path, const std::string& form) const {
    char* body = nullptr;
    char* type = nullptr;
    if (post((kHost + path).c_str(), form.c_str(), L"", &body, &type) != 0) return 0;
    return take_reply(body, type);
  }
};

using bench_timing::median;

// The seconds since `begin`, for a benchmark's "generated ..." line.
inline double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Runs `before` (untimed) and then times `run`, `runs` times; the median.
// `run` gives the size of what it got, 0 when nothing came.
inline double time_runs(int runs, const std::function<size_t(int)>& run,
                        const std::function<void(int)>& before, size_t* bytes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (before) before(i);
    const auto begin = std::chrono::steady_clock::now();
    *bytes = run(i);
    const auto end = std::chrono::steady_clock::now();
    if (*bytes == 0) {
      std::fprintf(stderr, "no reply for run %d\n", i);
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  return median(times);
}

// One request by some road (the exports, the host); the reply's length, 0
// when nothing came.
using Fetch = std::function<size_t(const std::string&)>;

// Runs `before` (untimed) and then times `path`, `runs` times; the median.
inline double time_requests(const Fetch& fetch, int runs,
                            const std::function<std::string(int)>& path,
                            const std::function<void(int)>& before, size_t* bytes) {
  // The path is made with `before`, before the clock starts.
  std::string url;
  return time_runs(
      runs,
      [&](int) {
        const size_t size = fetch(url);
        if (size == 0) {
          std::fprintf(stderr, "no reply for %s\n", url.c_str());
          std::exit(1);
        }
        return size;
      },
      [&](int i) {
        if (before) before(i);
        url = path(i);
      },
      bytes);
}

// The same through the library's exports.
inline double time_requests(const Library& lib, int runs,
                            const std::function<std::string(int)>& path,
                            const std::function<void(int)>& before, size_t* bytes) {
  return time_requests([&lib](const std::string& url) { return lib.request(url); }, runs, path,
                       before, bytes);
}

// A run tree below /tmp holding the generated gallery of `n` images, and
// then (load_bench_library) a loaded copy of the built library, started as
// the host starts it. Work on the database in this process is done before
// the copy is loaded: the two share the engine, and with it the name of the
// database codec.
struct BenchTree {
  std::string root;
  int albums = 0;
  Library lib;
};

// The run tree and its databases, with the public gallery's database open
// in this process (gallery::database_connection()) for a benchmark to fill;
// close_bench_database lets go of it.
inline BenchTree open_bench_tree(const char* name, const std::string& schema) {
  BenchTree tree;
  std::string dir_template = std::string("/tmp/") + name + ".XXXXXX";
  if (mkdtemp(dir_template.data()) == nullptr) std::exit(1);
  tree.root = dir_template;
  const std::string per_user = tree.root + "/home/moorview";
  std::filesystem::create_directories(tree.root + "/bin");
  std::filesystem::create_directories(per_user);

  // The databases, written by this process through the storage layer.
  gallery::platform::set_folders_for_tests(tree.root, per_user);
  const gallery::DatabaseCreationReport report =
      gallery::create_missing_databases(tree.root, schema);
  if (!report.error.empty()) {
    std::fprintf(stderr, "databases: %s\n", report.error.c_str());
    std::exit(1);
  }
  gallery::DatabaseConnection& connection = gallery::database_connection();
  check(connection.open_gallery("public"), connection.handle(), "open");
  return tree;
}

// Closes the database open_bench_tree opened, before the library is loaded.
inline void close_bench_database() {
  gallery::database_connection().close();
  gallery::platform::set_folders_for_tests("", "");
}

// Writes a gallery of `n` images, the favorites and such of `user`; the
// number of albums.
using Generator = int (*)(sqlite3* db, int n, const std::string& user);

// The run tree holding the gallery `generator` writes (the shared one by
// default) for the account user, whom the library shows the pages.
inline BenchTree make_bench_tree(const char* name, const std::string& schema, int n,
                                 Generator generator = generate) {
  const auto begin = std::chrono::steady_clock::now();
  BenchTree tree = open_bench_tree(name, schema);
  tree.albums =
      generator(gallery::database_connection().handle(), n, gallery::platform::account_name());
  close_bench_database();
  std::printf("generated %d images in %d albums in %.1f s\n", n, tree.albums, seconds_since(begin));
  return tree;
}

inline void load_bench_library(BenchTree* bench) {
  BenchTree& tree = *bench;
  // The library copy, with its per-user folder below the tree.
  setenv("XDG_DATA_HOME", (tree.root + "/home").c_str(), 1);
  const std::string copy = tree.root + "/bin/libgallery.so";
  std::filesystem::copy_file(GALLERY_LIBRARY_PATH, copy);
  tree.lib.handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!tree.lib.handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(1);
  }
  tree.lib.get = reinterpret_cast<GetFn>(dlsym(tree.lib.handle, "mygetfunc"));
  tree.lib.post = reinterpret_cast<PostFn>(dlsym(tree.lib.handle, "mypostfunc"));
  tree.lib.select = reinterpret_cast<SelectFn>(dlsym(tree.lib.handle, "select_gallery"));
  tree.lib.request("c.html?act=init");
  tree.lib.select("public");
}

// Unloads the library and removes the tree, unless `keep_variable` is set
// in the environment (it keeps the library copy for a profiler's symbols).
inline void remove_bench_tree(BenchTree* tree, const char* keep_variable) {
  dlclose(tree->lib.handle);
  if (getenv(keep_variable) == nullptr) std::filesystem::remove_all(tree->root);
}

}  // namespace bench_gallery
