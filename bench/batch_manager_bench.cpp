// The batch manager through the library's exports, as the host calls them,
// on a generated gallery of 100,000 images (albums three levels deep of 200
// images each, tags, caddie, favorites, sizes, dimensions and dates over 20
// years) in a keyed run-tree database: a copy of the built library is loaded
// from <tmp>/bin, so that it takes <tmp> as its root folder.
//
// Measured (median of many requests, milliseconds):
//  - the filter with every criterion on: the set's ids alone (get_filter_ids
//    in this process, on the same database), and the whole global-mode page
//    posted with that filter;
//  - the slider reply, its values read anew (after the web service emptied
//    them) and taken from the cache.
//
// Targets: the filter and the slider reply under 50 ms each.
//
// Usage: batch_manager_bench [schema.sql [images]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_forms.h"
#include "bench_gallery.h"
#include "platform/account_name.h"
#include "storage/database_connection.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"

namespace {

using namespace bench_gallery;
using bench_forms::every_filter_body;

// The bench gallery's albums and tags; images in imports of 200 to one
// album, one in ten also in a second, two tags each, with authors and some
// comments; cameras of a few sizes in both orientations; the caddie of the
// user.
int generate_batch_gallery(sqlite3* db, int n, const std::string& user) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  exec(db, "BEGIN");
  const int albums = std::max(1, n / kImagesPerAlbum);
  insert_albums(db, albums);
  const int tags = std::max(1, n / kImagesPerTag);
  insert_tags(db, tags);
  static const int kSizes[][2] = {{4000, 3000}, {6000, 4000}, {1920, 1080}, {3000, 3000},
                                  {1600, 1200}, {5472, 3648}, {800, 600},   {4032, 3024}};
  gallery::Statement image(
      db,
      "insert into _images (id, file, name, author, comment, date_available, date_creation,"
      " date_metadata_update, date_creation_day, hit, width, height, filesize, ratio, path, ext,"
      " level) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 'jpg', "
      "0)");
  ImageLinks links(db);
  gallery::Statement caddie(db,
                            "insert or ignore into _caddie (user_id, element_id) values (?1, ?2)");
  const int imports = std::max(1, n / kImagesPerAlbum);
  for (int id = 1; id <= n; ++id) {
    const int64_t import_day =
        kStart / kDay + (id - 1) / kImagesPerAlbum * (kSpan / kDay) / imports;
    const int64_t posted = import_day * kDay + uniform(0, kDay - 1);
    const int64_t created = posted - uniform(0, 2 * 365 * kDay);
    const std::string file = "IMG_" + std::to_string(id) + ".JPG";
    const auto& size = kSizes[uniform(0, 7)];
    const bool portrait = uniform(0, 3) == 0;
    const int width = portrait ? size[1] : size[0];
    const int height = portrait ? size[0] : size[1];
    image.bind_int64(1, id);
    image.bind_text(2, file);
    image.bind_text(3, "photo " + std::to_string(id));
    image.bind_text(4, "author " + std::to_string(uniform(1, 50)));
    image.bind_text(5, uniform(0, 4) == 0 ? "a day at the sea" : "");
    image.bind_int64(6, posted);
    image.bind_int64(7, created);
    image.bind_int64(8, posted / kDay * kDay);
    image.bind_int64(9, created / kDay * kDay);
    image.bind_int64(10, uniform(0, 9) < 3 ? uniform(1, 100) : 0);
    image.bind_int64(11, width);
    image.bind_int64(12, height);
    image.bind_int64(13, uniform(1, 80));
    image.bind_double(14, static_cast<double>(width) / height);
    image.bind_text(15, "/_upload/" + std::to_string(import_day) + "/" + file);
    check(image.run(), db, "image");
    image.reset();
    links.to_album(id, (id - 1) / kImagesPerAlbum % albums + 1);
    if (uniform(0, 9) == 0) links.to_album(id, uniform(1, albums));
    for (int k = 0; k < 2; ++k) links.to_tag(id, uniform(1, tags));
    if (uniform(0, 49) == 0) {
      caddie.bind_text(1, user);
      caddie.bind_int64(2, id);
      check(caddie.run(), db, "caddie");
      caddie.reset();
    }
  }
  exec(db, "COMMIT");
  return albums;
}

// Every range and the search on, wide enough to match nearly every image: a
// set of 2000, the most a filter lists.
const char kWideCriteria[] =
    "filter_prefilter_use=on&filter_prefilter=all_photos"
    "&filter_dimension_use=on&filter_dimension_min_width=0&filter_dimension_max_width=9999"
    "&filter_dimension_min_height=0&filter_dimension_max_height=9999"
    "&filter_dimension_min_ratio=0.5&filter_dimension_max_ratio=2"
    "&filter_filesize_use=on&filter_filesize_min=0&filter_filesize_max=9"
    "&filter_createdate_use=on&filter_createdate_min=2000-01-01&filter_createdate_max=2030-12-31"
    "&filter_postdate_use=on&filter_postdate_min=2000-01-01&filter_postdate_max=2030-12-31"
    "&filter_search_use=on&q=photo";

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;

  const auto begin = std::chrono::steady_clock::now();
  BenchTree tree = open_bench_tree("batch_manager_bench", schema);
  gallery::DatabaseConnection& connection = gallery::database_connection();
  const std::string user = gallery::platform::account_name();
  const int albums = generate_batch_gallery(connection.handle(), n, user);
  std::printf("generated %d images in %d albums in %.1f s\n", n, albums, seconds_since(begin));

  const int runs = 41;
  // The filter's ids in this process, on the same database.
  gallery::BatchFilter filter = gallery::BatchFilter_init();
  filter.filter_prefilter = "all_photos";
  filter.filter_category_use = "on";
  filter.filter_category = "1,2,11,21,31,41,51,61,71,81,91";
  filter.filter_tags_use = "on";
  filter.filter_tags = "~~3~~,~~7~~,~~12~~";
  filter.tag_mode = "OR";
  filter.filter_dimension_use = "on";
  filter.filter_dimension_min_width = "1000";
  filter.filter_dimension_max_width = "6000";
  filter.filter_dimension_min_height = "600";
  filter.filter_dimension_max_height = "4000";
  filter.filter_dimension_min_ratio = "1";
  filter.filter_dimension_max_ratio = "1.5";
  filter.filter_filesize_use = "on";
  filter.filter_filesize_min = "0.5";
  filter.filter_filesize_max = "7.5";
  filter.filter_createdate_use = "on";
  filter.filter_createdate_min = "2003-01-01";
  filter.filter_createdate_max = "2020-12-31";
  filter.filter_postdate_use = "on";
  filter.filter_postdate_min = "2005-01-01";
  filter.filter_postdate_max = "2024-12-31";
  filter.filter_search_use = "on";
  filter.q = "photo sea";
  gallery::ImageDb images;
  images.set_handle(connection.handle());
  images.set_favorites_user(user);
  size_t found = 0;
  const double ids_ms = time_runs(
      runs,
      [&](int) -> size_t {
        std::vector<std::string> ids;
        images.get_filter_ids(filter, &ids);
        found = ids.size();
        return 1;
      },
      nullptr, &found);
  std::vector<std::string> ids;
  images.get_filter_ids(filter, &ids);
  close_bench_database();

  load_bench_library(&tree);
  const Library& lib = tree.lib;
  lib.request("/admin.html?page=batch_manager&from=1&mode=global");

  size_t bytes = 0;
  struct Row {
    const char* what;
    double ms;
    size_t bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"filter ids, every criterion on (storage)", ids_ms, ids.size()});
  const std::string page = "/admin.html?page=batch_manager&mode=global";
  const double page_ms = time_runs(
      runs, [&](int) { return lib.post_form(page, every_filter_body("photo+sea")); }, nullptr,
      &bytes);
  rows.push_back({"page posted with every criterion on", page_ms, bytes});
  const double wide_ms = time_runs(
      runs, [&](int) { return lib.post_form(page, kWideCriteria); }, nullptr, &bytes);
  rows.push_back({"page posted, ranges and search on, 2000 found", wide_ms, bytes});
  const double slider_fresh_ms = time_runs(
      runs, [&](int) { return lib.request("/ws.php?method=batch.slider"); },
      // Emptied by the web service, as after a deletion.
      [&](int) { lib.request("/ws.php?method=delete_orphans"); }, &bytes);
  rows.push_back({"ws.php?method=batch.slider (values read)", slider_fresh_ms, bytes});
  const double slider_cached_ms = time_runs(
      runs, [&](int) { return lib.request("/ws.php?method=batch.slider"); }, nullptr, &bytes);
  rows.push_back({"ws.php?method=batch.slider (cached)", slider_cached_ms, bytes});
  remove_bench_tree(&tree, "BATCH_BENCH_KEEP");

  std::printf("\nthe filter selects %zu of %d images (at most 2000 are listed)\n", ids.size(), n);
  std::printf("median of %d requests, milliseconds (target under 50 each)\n", runs);
  std::printf("%-46s %9s %9s\n", "request", "ms", "bytes/ids");
  bool met = true;
  for (const Row& row : rows) {
    const bool ok = row.ms < 50;
    std::printf("%-46s %9.3f %9zu%s\n", row.what, row.ms, row.bytes,
                ok ? "" : "  << target missed");
    met = met && ok;
  }
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
