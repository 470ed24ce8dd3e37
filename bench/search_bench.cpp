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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_gallery.h"
#include "storage/database_connection.h"
#include "storage/statement.h"

namespace {

using namespace bench_gallery;

constexpr int kAuthors = 200;
// Degrees around its album's place within which an image lies: one album,
// one trip, a town or two. SEARCH_BENCH_SPREAD overrides it (2 gives some
// 10,000 cells, a gallery of nothing but journeys).
double kPlaceSpread = 0.5;

std::string author_name(int k) {
  // Every tenth author has a comma in the name, as "Surname, Given" does.
  return k % 10 == 0 ? "Surname" + std::to_string(k) + ", Given" : "Author " + std::to_string(k);
}

// The bench gallery's albums, each with a place; images in imports of 200
// to one album, one in ten also in a second; tags; authors; half of the
// images placed within kPlaceSpread degrees of their album's place.
int generate_search_gallery(sqlite3* db, int n) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  insert_albums(db, albums);
  std::vector<std::pair<double, double>> places(static_cast<size_t>(albums) + 1);
  for (int id = 1; id <= albums; ++id) {
    places[static_cast<size_t>(id)] = {real(-175, 175), real(-80, 80)};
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
  ImageLinks links(db);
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
    links.to_album(id, album);
    if (uniform(0, 9) == 0) links.to_album(id, uniform(1, albums));
    if (uniform(0, 9) != 0) links.to_tag(id, uniform(1, tags));
  }
  exec(db, "COMMIT");
  return albums;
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

  const auto begin = std::chrono::steady_clock::now();
  BenchTree tree = open_bench_tree("search_bench", schema);
  gallery::DatabaseConnection& connection = gallery::database_connection();
  const int albums = generate_search_gallery(connection.handle(), n);
  int cells = 0;
  {
    gallery::Statement count(connection.handle(),
                             "select count(*) from (select distinct cast(floor(longitude) as int),"
                             " cast(floor(latitude) as int) from _images"
                             " where longitude <> 0 or latitude <> 0)");
    if (count.step() == SQLITE_ROW) cells = static_cast<int>(count.column_int(0));
  }
  close_bench_database();
  std::printf("generated %d images in %d albums, %d GPS cells, in %.1f s\n", n, albums, cells,
              seconds_since(begin));

  load_bench_library(&tree);
  const Library& lib = tree.lib;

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
       [&](int i) { return lib.post_form("/index.html?search=q", full_search_body(1 + i % 9)); }},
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
    size_t bytes = 0;
    const double ms = time_runs(m.runs, m.request, nullptr, &bytes);
    const bool ok = ms < 50;
    std::printf("%-52s %9.3f %9zu%s\n", m.what, ms, bytes, ok ? "" : "  << target missed");
    met = met && ok;
  }

  remove_bench_tree(&tree, "SEARCH_BENCH_KEEP");
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
