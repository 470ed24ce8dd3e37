// The cost of the image listings as the gallery grows: a generated gallery of
// 10,000 and of 100,000 images (albums three levels deep of 200 images each,
// tags of about 150 images, 300 favorites of each of two users, visits, GPS
// positions, dates over 20 years, imports of 200 images a day), then, for each listing kind, the
// statement for one block of 100 images (built with its look-ups, prepared, run, ids read) and the
// listing's calendar counts. Prints the median of each and the ratio of the
// two sizes.
//
// Targets: every listing block under 10 ms at 100,000 images; a ratio of at
// most 2 for the indexed kinds (album, tag, day, favorites, recent).
//
// Usage: listing_bench [schema.sql [cache-MB]]
//   schema.sql: default tools/schema.sql; cache-MB: the connection's page
//   cache (default: the engine's, 2 MB), to tell the statements' own growth
//   from page reads that miss a small cache.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "storage/database_creation.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"
#include "storage/listing_sql.h"
#include "storage/sql_functions.h"
#include "storage/statement.h"

namespace {

using gallery::IndexQuery;

constexpr int kRuns = 51;
constexpr int kBlock = 100;
constexpr int kImagesPerAlbum = 200;
constexpr int kImagesPerTag = 100;
constexpr int kImagesPerImport = 200;
constexpr int kFavoritesPerUser = 300;  // a user's favorites do not grow with the gallery
constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1104537600;  // 2005-01-01
constexpr int64_t kSpan = 20 * 365 * kDay;

// Longitude, latitude of the places most images are taken around, in all
// four hemispheres.
const double kPlaces[10][2] = {{-73.9, 40.7},  {2.35, 48.86}, {116.4, 39.9}, {151.2, -33.9},
                               {-58.4, -34.6}, {-0.5, 51.5},  {18.4, -33.9}, {139.7, 35.7},
                               {-43.2, -22.9}, {13.4, 52.5}};

const char* const kWords[] = {"harbour", "garden", "snow",  "market", "bridge",
                              "river",   "tower",  "beach", "forest", "street"};

struct Gallery {
  std::string dir;
  sqlite3* db = nullptr;
  gallery::ImageDb images;
  int album_count = 0;
  int tag_count = 0;
  std::string middle_posted;   // "y-m-d" of the posting day of the middle image
  std::string middle_created;  // "y-m-d" of its creation day
};

std::string ymd(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  std::tm utc{};
  gmtime_r(&tt, &utc);
  return std::to_string(utc.tm_year + 1900) + "-" + std::to_string(utc.tm_mon + 1) + "-" +
         std::to_string(utc.tm_mday);
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return;
  std::fprintf(stderr, "%s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// Fills a new gallery of `n` images. The random source is seeded, so both
// sizes are the same kind of gallery.
void generate(Gallery* g, int n) {
  std::mt19937_64 rng(42);
  auto uniform = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  };
  sqlite3* db = g->db;
  exec(db, "BEGIN");

  // Albums: tops of ten children, each child of ten grandchildren.
  g->album_count = std::max(1, n / kImagesPerAlbum);
  {
    gallery::Statement insert(db,
                              "insert into _categories (id, name, id_uppercat, uppercats, rank)"
                              " values (?1, ?2, ?3, ?4, ?1)");
    std::map<int, std::string> paths;
    for (int id = 1; id <= g->album_count; ++id) {
      int parent = id;
      std::string path = std::to_string(id);
      if (id % 100 != 1) {
        parent = id % 10 == 1 ? (id - 1) / 100 * 100 + 1 : (id - 1) / 10 * 10 + 1;
        path = paths[parent] + "," + path;
      }
      paths[id] = path;
      insert.bind_int64(1, id);
      insert.bind_text(2, "Album " + std::to_string(id));
      insert.bind_int64(3, parent);
      insert.bind_text(4, path);
      check(insert.run(), db, "album");
      insert.reset();
    }
  }
  g->tag_count = std::max(1, n / kImagesPerTag);
  {
    gallery::Statement insert(db, "insert into _tags (id, name, url_name) values (?1, ?2, ?2)");
    for (int id = 1; id <= g->tag_count; ++id) {
      insert.bind_int64(1, id);
      insert.bind_text(2, std::string(kWords[id % 10]) + " " + std::to_string(id));
      check(insert.run(), db, "tag");
      insert.reset();
    }
  }

  gallery::Statement image(
      db,
      "insert into _images (id, file, name, author, date_available, date_creation,"
      " date_metadata_update, date_creation_day, hit, width, height, filesize, ratio, longitude,"
      " latitude, level) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
      " ?15, 0)");
  gallery::Statement link(db,
                          "insert or ignore into _image_category (image_id, category_id, rank)"
                          " values (?1, ?2, ?1)");
  gallery::Statement tag(db, "insert or ignore into _image_tag (image_id, tag_id) values (?1, ?2)");
  gallery::Statement favorite(
      db, "insert or ignore into _favorites (user_id, image_id) values (?1, ?2)");
  const int imports = std::max(1, n / kImagesPerImport);
  for (int id = 1; id <= n; ++id) {
    // Imports in id order, spread over the 20 years; creation before posting.
    const int64_t import_day =
        kStart / kDay + (id - 1) / kImagesPerImport * (kSpan / kDay) / imports;
    const int64_t posted = import_day * kDay + uniform(0, kDay - 1);
    const int64_t created = std::max<int64_t>(kStart, posted - uniform(0, 2 * 365 * kDay));
    const std::string word = kWords[uniform(0, 9)];
    image.bind_int64(1, id);
    image.bind_text(2, "IMG_" + std::to_string(id) + ".JPG");
    image.bind_text(3, word + " " + std::to_string(id));
    image.bind_text(4, "Author " + std::to_string(uniform(1, 20)));
    image.bind_int64(5, posted);
    image.bind_int64(6, created);
    image.bind_int64(7, posted / kDay * kDay);
    image.bind_int64(8, created / kDay * kDay);
    image.bind_int64(9, uniform(0, 9) < 3 ? uniform(1, 100) : 0);
    image.bind_int64(10, 4000);
    image.bind_int64(11, 3000);
    image.bind_int64(12, uniform(1, 80));
    image.bind_double(13, 4.0 / 3);
    // Half the images have a position, most of them around ten places.
    if (uniform(0, 1) == 0) {
      double lon = static_cast<double>(uniform(-1800000, 1799999)) / 10000;
      double lat = static_cast<double>(uniform(-800000, 800000)) / 10000;
      if (uniform(0, 4) != 0) {
        const int place = static_cast<int>(uniform(0, 9));
        lon = kPlaces[place][0] + static_cast<double>(uniform(-20000, 20000)) / 10000;
        lat = kPlaces[place][1] + static_cast<double>(uniform(-20000, 20000)) / 10000;
      }
      image.bind_double(14, lon);
      image.bind_double(15, lat);
    } else {
      image.bind_double(14, 0);
      image.bind_double(15, 0);
    }
    check(image.run(), db, "image");
    image.reset();
    if (id == n / 2) {
      g->middle_posted = ymd(posted);
      g->middle_created = ymd(created);
    }

    // Each import goes to one album; one image in ten also to a second one.
    const int album = static_cast<int>((id - 1) / kImagesPerImport % g->album_count) + 1;
    link.bind_int64(1, id);
    link.bind_int64(2, album);
    check(link.run(), db, "link");
    link.reset();
    if (uniform(0, 9) == 0) {
      link.bind_int64(1, id);
      link.bind_int64(2, uniform(1, g->album_count));
      check(link.run(), db, "link");
      link.reset();
    }
    // Nine images in ten carry one to two tags.
    if (uniform(0, 9) != 0) {
      const int count = static_cast<int>(uniform(1, 2));
      for (int t = 0; t < count; ++t) {
        tag.bind_int64(1, id);
        tag.bind_int64(2, uniform(1, g->tag_count));
        check(tag.run(), db, "tag link");
        tag.reset();
      }
    }
  }
  for (const char* user : {"alice", "bob"}) {
    for (int i = 0; i < kFavoritesPerUser; ++i) {
      favorite.bind_text(1, user);
      favorite.bind_int64(2, uniform(1, n));
      check(favorite.run(), db, "favorite");
      favorite.reset();
    }
  }
  exec(db, "COMMIT");
}

void open_gallery(Gallery* g, const std::string& schema, int n, int cache_mb) {
  char dir_template[] = "/tmp/listing_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) std::exit(1);
  g->dir = dir_template;
  const std::string path = g->dir + "/gallery.db";
  std::string error;
  if (gallery::create_gallery_database(path, schema, &error) != 0) {
    std::fprintf(stderr, "schema: %s\n", error.c_str());
    std::exit(1);
  }
  check(sqlite3_open_v2(path.c_str(), &g->db, SQLITE_OPEN_READWRITE, nullptr), g->db, "open");
  gallery::register_sql_function_pack(g->db);
  exec(g->db, "PRAGMA journal_mode=WAL");
  if (cache_mb > 0) {
    const std::string pragma = "PRAGMA cache_size=-" + std::to_string(cache_mb * 1024);
    exec(g->db, pragma.c_str());
  }
  generate(g, n);
  g->images.set_handle(g->db);
  // The favorites listing is that of the user shown the page.
  g->images.set_favorites_user("alice");
  g->images.refresh_orderby(nullptr);
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <typename F>
double time_ms(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  return median(times);
}

// One block of the listing: its statement (look-ups included) with a limit
// of 100, run, its ids read. The number of ids is kept in *rows.
double time_block(Gallery* g, const IndexQuery& q, size_t* rows) {
  return time_ms([&] {
    gallery::ListingSql listing;
    g->images.build_image_query(q, gallery::kListingIds, &listing);
    const gallery::ListingSql block = gallery::limit_rows(listing, kBlock);
    gallery::Statement stmt(g->db, block.sql().c_str());
    gallery::bind_listing_params(&stmt, block);
    std::vector<std::string> ids;
    if (gallery::read_all_rows(
            stmt, &ids, [](gallery::Statement& s) { return s.column_text(0); }) != SQLITE_OK) {
      std::fprintf(stderr, "block: %s\n", sqlite3_errmsg(g->db));
      std::exit(1);
    }
    *rows = ids.size();
  });
}

// The listing's per-day counts (the calendar navigation).
double time_calendar(Gallery* g, const IndexQuery& q, size_t* days) {
  return time_ms([&] {
    gallery::ListingSql sql;
    g->images.build_calendar_query(q, gallery::SearchCriteria(), &sql);
    std::map<int64_t, int32_t> counts;
    g->images.get_image_cal(sql, &counts);
    *days = counts.size();
  });
}

struct Kind {
  const char* name;
  bool indexed;  // held to the growth target
  std::function<IndexQuery(const Gallery&)> query;
};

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

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int cache_mb = argc > 2 ? std::atoi(argv[2]) : 0;

  const Kind kinds[] = {
      {"album", true,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.category = std::to_string(g.album_count / 2 + 1);
         return q;
       }},
      {"album, manual order", true,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.category = std::to_string(g.album_count / 2 + 1);
         q.query = "rank";
         return q;
       }},
      {"tag", true,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.tags = std::to_string(g.tag_count / 2 + 1);
         return q;
       }},
      {"day (creation)", true,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.created_list = "1";
         gallery::set_posted_range(g.middle_created, &q);
         return q;
       }},
      {"day (posting)", true,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.posted_list = "1";
         gallery::set_posted_range(g.middle_posted, &q);
         return q;
       }},
      {"month (creation)", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.created_list = "1";
         gallery::set_posted_range("2015-6", &q);
         return q;
       }},
      {"favorites", true,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.favorites = "1";
         return q;
       }},
      {"recent", true,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.recent_pics = "1";
         return q;
       }},
      {"recent albums (album)", false,
       [](const Gallery& g) {
         IndexQuery q = gallery::IndexQuery_init();
         q.category = std::to_string(g.album_count);  // the album of the latest import
         q.recent_cats = "1";
         return q;
       }},
      {"most visited", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.most_visited = "1";
         return q;
       }},
      {"without tag", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.no_tag = "1";
         return q;
       }},
      {"GPS cell", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.longitude = "-74";
         q.latitude = "40";
         return q;
       }},
      {"random list", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.list = "1";
         return q;
       }},
      {"quick search (common word)", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.q = "garden";
         return q;
       }},
      // "4321" is in the names of about 20 images; "77" in about 2,000, and
      // at two characters it has no trigram, so the search index never
      // serves it.
      {"quick search (rare word)", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.q = "garden 4321";
         return q;
       }},
      {"quick search (2-char word)", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.q = "garden 77";
         return q;
       }},
      {"all by creation", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.created_list = "1";
         return q;
       }},
      {"all by posting", false,
       [](const Gallery&) {
         IndexQuery q = gallery::IndexQuery_init();
         q.posted_list = "1";
         return q;
       }},
  };

  const int sizes[] = {10000, 100000};
  // Anchor: every image row read once, on the same connection.
  double scans[2] = {0, 0};
  std::vector<std::vector<double>> blocks(2), calendars(2);
  std::vector<std::vector<size_t>> rows(2), days(2);
  for (int s = 0; s < 2; ++s) {
    Gallery g;
    const auto begin = std::chrono::steady_clock::now();
    open_gallery(&g, schema, sizes[s], cache_mb);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("generated %d images, %d albums, %d tags in %.1f s\n", sizes[s], g.album_count,
                g.tag_count, seconds);
    scans[s] = time_ms([&] {
      gallery::Statement all(g.db, "select count(*), sum(length(file)), sum(hit) from _images");
      if (all.step() != SQLITE_ROW) std::exit(1);
    });
    for (const Kind& kind : kinds) {
      const IndexQuery q = kind.query(g);
      size_t r = 0, d = 0;
      blocks[s].push_back(time_block(&g, q, &r));
      calendars[s].push_back(time_calendar(&g, q, &d));
      rows[s].push_back(r);
      days[s].push_back(d);
    }
    g.images.set_handle(nullptr);
    sqlite3_close(g.db);
    std::filesystem::remove_all(g.dir);
  }

  std::printf("\nmedian of %d runs, milliseconds; block = %d ids of the listing; page cache %s\n",
              kRuns, kBlock, cache_mb > 0 ? (std::to_string(cache_mb) + " MB").c_str() : "default");
  std::printf("%-28s %10s %10s %7s %6s | %10s %10s %7s %6s\n", "kind", "block 10k", "block 100k",
              "ratio", "ids", "cal 10k", "cal 100k", "ratio", "days");
  std::printf("%-28s %10.3f %10.3f %7.2f %6s |\n", "anchor: every image read once", scans[0],
              scans[1], scans[1] / scans[0], "");
  bool met = true;
  for (size_t k = 0; k < std::size(kinds); ++k) {
    const double ratio = blocks[1][k] / blocks[0][k];
    const double cal_ratio = calendars[1][k] / calendars[0][k];
    const bool ok = blocks[1][k] < 10.0 && (!kinds[k].indexed || ratio <= 2.0);
    met = met && ok;
    std::printf("%-28s %10.3f %10.3f %7.2f %6zu | %10.3f %10.3f %7.2f %6zu %s%s\n", kinds[k].name,
                blocks[0][k], blocks[1][k], ratio, rows[1][k], calendars[0][k], calendars[1][k],
                cal_ratio, days[1][k], kinds[k].indexed ? "[indexed]" : "",
                ok ? "" : "  << target missed");
  }
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
