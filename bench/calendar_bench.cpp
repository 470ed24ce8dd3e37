// The month calendar of the index page through the library's exports, on
// the 100,000-image bench gallery (see bench_gallery.h): the month view of
// the posting and of the creation calendar, which is the index page of the
// month (year selector, month bar, title) and the frame of its grid, as the
// browser asks for both.
//
// Measured (medians, milliseconds):
//  - the calendar's own work for the month view, in this process on the
//    same database: the navigation (day counts, year selector, month bar,
//    neighbours) and the month grid; cold with the day counts not cached
//    (and, harder still, with the database just opened, so that every page
//    is read and deciphered again), warm with the counts cached and a
//    different month each time;
//  - the same month views through the exports, as the browser asks for
//    them (the month's index page, then the frame of its grid), after a
//    gallery switch (which empties every cache of the gallery and reopens
//    its database) and warm, beside an album
//    listing whose page frame (album menu, tag menu, action bar) is the same;
//  - the bar reply ("&act=bar"), warm.
//
// Targets: the calendar's month view under 50 ms cold and under 5 ms warm.
//
// Usage: calendar_bench [schema.sql [images]]
#include <time.h>

#include "bench_gallery.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "site/calendar/calendar_day_counts.h"
#include "site/calendar/calendar_tables.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"
#include "storage/statement.h"

namespace {

using bench_gallery::Library;

struct Timing {
  double page = 0;   // the month's index page
  double frame = 0;  // its grid
  size_t bytes = 0;
};

double elapsed_ms(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
      .count();
}

size_t checked_request(const Library& lib, const std::string& path) {
  const size_t bytes = lib.request(path);
  if (bytes == 0) {
    std::fprintf(stderr, "no reply for %s\n", path.c_str());
    std::exit(1);
  }
  return bytes;
}

// The month view of `months(i)`, `runs` times, each after `before(i)`; the
// medians of the page, the frame and both together.
Timing time_month_views(const Library& lib, int runs,
                        const std::function<std::string(int)>& month_url,
                        const std::function<void(int)>& before, double* both) {
  std::vector<double> pages, frames, sums;
  Timing t;
  for (int i = 0; i < runs; ++i) {
    if (before) before(i);
    const std::string url = month_url(i);
    auto begin = std::chrono::steady_clock::now();
    t.bytes = checked_request(lib, url);
    const double page = elapsed_ms(begin);
    begin = std::chrono::steady_clock::now();
    t.bytes += checked_request(lib, "/index.html?act=cal");
    const double frame = elapsed_ms(begin);
    pages.push_back(page);
    frames.push_back(frame);
    sums.push_back(page + frame);
  }
  t.page = bench_gallery::median(pages);
  t.frame = bench_gallery::median(frames);
  *both = bench_gallery::median(sums);
  return t;
}

// A month's listing as the index page parses it.
gallery::IndexQuery month_query(const std::string& path_and_query) {
  gallery::PageRequest request;
  request.path = "/index.html";
  request.query = path_and_query.substr(path_and_query.find('?') + 1);
  gallery::IndexQuery query;
  gallery::parse_index_query(request, &query);
  return query;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The navigation and the grid of the month, built in this process: the
// elapsed time, and in *cpu the processor time of this thread (which a
// machine busy with other work does not inflate as much).
double calendar_parts(const std::string& url, size_t* bytes, double* cpu) {
  const gallery::IndexQuery query = month_query(url);
  const gallery::SearchCriteria criteria = gallery::SearchCriteria_init();
  const auto begin = std::chrono::steady_clock::now();
  const double cpu_begin = thread_cpu_ms();
  const gallery::CalendarNavigation navigation =
      gallery::calendar_day_counts().build_calendar_navigation(
          gallery::CalendarBar::kYearsAndMonths, query, criteria);
  const int count = navigation.count;
  const std::string& bar = navigation.bar;
  const std::string& nav = navigation.nav;
  const std::string grid =
      gallery::render_month_calendar_table(query, criteria, "", navigation.month_time);
  const double ms = elapsed_ms(begin);
  *cpu = thread_cpu_ms() - cpu_begin;
  *bytes = bar.size() + nav.size() + grid.size();
  if (count == 0 || grid.find("calDayCellFull") == std::string::npos) {
    std::fprintf(stderr, "no calendar for %s\n", url.c_str());
    std::exit(1);
  }
  return ms;
}

// The months ("2014-6") in which images have the day stamp `column`
// (UTC days, as the calendar reads them), in order.
std::vector<std::string> months_with_images(sqlite3* db, const char* column) {
  const std::string c = column;
  const std::string sql = "select cast(strftime('%Y', " + c +
                          ", 'unixepoch') as int) || '-' ||"
                          " cast(strftime('%m', " +
                          c + ", 'unixepoch') as int) m, min(" + c + ") first from _images where " +
                          c +
                          " is not null group by m"
                          " order by first";
  std::vector<std::string> months;
  gallery::Statement query(db, sql.c_str());
  while (query.step() == SQLITE_ROW) months.push_back(query.column_text(0));
  return months;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = bench_gallery::read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  bench_gallery::BenchTree tree = bench_gallery::make_bench_tree("calendar_bench", schema, n);

  const int runs = 41;
  bool met = true;

  // The calendar's own work, on the same database opened in this process.
  gallery::platform::set_folders_for_tests(tree.root, tree.root + "/home/moorview");
  gallery::DatabaseConnection& connection = gallery::database_connection();
  bench_gallery::check(connection.open_gallery("public"), connection.handle(), "open");
  // The months that hold images, of either calendar: a smaller gallery
  // leaves months without an import (a month view of an empty month would
  // time nothing).
  const std::vector<std::string> posted_months =
      months_with_images(connection.handle(), "date_metadata_update");
  const std::vector<std::string> created_months =
      months_with_images(connection.handle(), "date_creation_day");
  if (posted_months.empty() || created_months.empty()) {
    std::fprintf(stderr, "the gallery holds no dated image\n");
    return 1;
  }
  // Months spread over the gallery's years, one after another.
  auto month = [&](const char* kind, int i) {
    const std::vector<std::string>& months =
        std::string(kind) == "posted_list" ? posted_months : created_months;
    return std::string("/index.html?") + kind +
           "=1&cal=calendar&posted=" + months[static_cast<size_t>(i) * 7 % months.size()];
  };
  gallery::language_store().load_snippet_file(gallery::kIndexSnippets);
  gallery::language_store().load_snippet_file(gallery::kCommonSnippets);
  auto reopen = [&] {
    connection.close();
    bench_gallery::check(connection.open_gallery("public"), connection.handle(), "open");
    gallery::image_db().set_handle(connection.handle());
  };
  reopen();
  // Anchor: every image row read once, on the database just opened.
  {
    std::vector<double> scans;
    for (int i = 0; i < runs; ++i) {
      reopen();
      const auto begin = std::chrono::steady_clock::now();
      gallery::Statement all(connection.handle(),
                             "select count(*), sum(length(path)), sum(hit) from _images");
      if (all.step() != SQLITE_ROW) return 1;
      scans.push_back(elapsed_ms(begin));
    }
    std::printf("\nanchor: every image row read once, database just opened: %.3f ms\n",
                bench_gallery::median(scans));
  }
  std::printf("\nthe calendar's month view (navigation and grid), median of %d, ms\n", runs);
  std::printf("%-52s %8s %8s %9s\n", "month view", "ms", "cpu ms", "bytes");
  for (const char* kind : {"posted_list", "created_list"}) {
    const std::string name = std::string(kind) == "posted_list" ? "posting" : "creation";
    std::vector<double> opened, cold, warm, opened_cpu, cold_cpu, warm_cpu;
    size_t bytes = 0;
    double cpu = 0;
    for (int i = 0; i < runs; ++i) {
      reopen();
      gallery::calendar_day_counts().clear_day_counts();
      opened.push_back(calendar_parts(month(kind, i), &bytes, &cpu));
      opened_cpu.push_back(cpu);
    }
    for (int i = 0; i < runs; ++i) {
      gallery::calendar_day_counts().clear_day_counts();
      cold.push_back(calendar_parts(month(kind, i), &bytes, &cpu));
      cold_cpu.push_back(cpu);
    }
    for (int i = 0; i < runs; ++i) {
      warm.push_back(calendar_parts(month(kind, i + 1), &bytes, &cpu));
      warm_cpu.push_back(cpu);
    }
    auto print = [&](const std::string& what, const std::vector<double>& ms,
                     const std::vector<double>& cpu_ms, double target) {
      const double m = bench_gallery::median(ms);
      std::printf("%-52s %8.3f %8.3f %9zu%s\n", what.c_str(), m, bench_gallery::median(cpu_ms),
                  bytes, target == 0 || m < target ? "" : "  << target missed");
      return target == 0 || m < target;
    };
    print(name + " calendar, database just opened", opened, opened_cpu, 0);
    met = print(name + " calendar, cold (counts not cached)", cold, cold_cpu, 50) && met;
    met = print(name + " calendar, warm (counts cached)", warm, warm_cpu, 5) && met;
  }
  gallery::image_db().set_handle(nullptr);
  connection.close();
  gallery::platform::set_folders_for_tests("", "");

  bench_gallery::load_bench_library(&tree);
  const Library& lib = tree.lib;
  std::printf("\nthe whole month view through the exports, median of %d requests, ms\n", runs);
  std::printf("%-52s %8s %8s %8s %9s\n", "month view", "page", "frame", "both", "bytes");
  auto line = [&](const std::string& what, const Timing& t, double both) {
    std::printf("%-52s %8.3f %8.3f %8.3f %9zu\n", what.c_str(), t.page, t.frame, both, t.bytes);
  };
  auto switch_back = [&](int) {
    lib.select("private");
    lib.select("public");
  };
  for (const char* kind : {"posted_list", "created_list"}) {
    const std::string name = std::string(kind) == "posted_list" ? "posting" : "creation";
    double both = 0;
    Timing t = time_month_views(
        lib, runs, [&](int i) { return month(kind, i); }, switch_back, &both);
    line(name + " calendar, after a gallery switch", t, both);
    lib.request(month(kind, 0));
    t = time_month_views(
        lib, runs, [&](int i) { return month(kind, i + 1); }, nullptr, &both);
    line(name + " calendar, warm (counts cached)", t, both);
  }
  {
    size_t bytes = 0;
    const double ms = bench_gallery::time_requests(
        lib, runs,
        [&](int i) { return "/index.html?category=" + std::to_string(1 + (i * 37) % tree.albums); },
        nullptr, &bytes);
    std::printf("%-52s %8.3f %8s %8s %9zu\n", "an album listing, for comparison", ms, "", "",
                bytes);
  }

  std::printf("\n%-52s %8s %9s\n", "request, warm", "ms", "bytes");
  for (const char* kind : {"posted_list", "created_list"}) {
    size_t bytes = 0;
    lib.request(month(kind, 0));
    const double ms = bench_gallery::time_requests(
        lib, runs, [&](int i) { return month(kind, i + 3) + "&act=bar"; }, nullptr, &bytes);
    std::printf("%-52s %8.3f %9zu\n", (std::string(kind) + " &act=bar").c_str(), ms, bytes);
  }

  bench_gallery::remove_bench_tree(&tree, "CALENDAR_BENCH_KEEP");
  std::printf("\ntargets %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
