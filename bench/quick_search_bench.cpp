// The quick search at two sizes of the bench gallery (10,000 and 100,000
// images by default; see bench_gallery.h), through the storage layer on the
// keyed connection:
//
//  - the statement: the ids of the search as the listing's statement finds
//    them (LIKE over every image row, 10,000 ids at most);
//  - the listing: the same ids as get_image_ids gives them, from the kept
//    copy (QuickSearchIndex) while no content has been written, or, for a
//    word the search index holds for few images, by the statement through
//    that index;
//  - reading the copy anew, as after a write of content;
//  - the tag menubar of a result of 10,000 ids, by its statement and from
//    the copy's links.
//
// Cold is the first run after the connection is reopened, so that every
// page is read and deciphered again; the kept copy outlives the reopening,
// as it outlives a gallery switch. Anchor: one read of every image row on
// the same connection, cold and warm. Every search of the copy must give
// the statement's ids.
//
// Targets at the larger size: the listing under 20 ms warm and
// 50 ms cold, with a growth of at most the ratio of the sizes once it takes
// more than 5 ms (below, the smaller figure is mostly noise and cache: the
// anchor itself grows more than the sizes).
//
// Usage: quick_search_bench [schema.sql [small [large]]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_gallery.h"
#include "storage/image_db.h"
#include "storage/listing_sql.h"
#include "storage/quick_search_index.h"
#include "storage/statement.h"

namespace {

using namespace bench_gallery;

constexpr int kRuns = 15;

struct Search {
  const char* name;
  std::function<std::string(int)> words;  // the search of run i
  const char* sort_code = "";             // of the sort box; "" for the default order
};

// Every image is named "photo <id>": "photo" is in every name, a digit in
// about half, four digits in a few, two digits in about 1 in 20 (too short
// for the search index's trigrams). Authors are "Author <n>" of 200.
const Search kSearches[] = {
    {"common words", [](int i) { return "photo " + std::to_string(1 + i % 9); }},
    {"a rare word", [](int i) { return std::to_string(4321 + i); }},
    {"a two-character word", [](int i) { return std::to_string(11 + i % 89); }},
    {"an author and a word", [](int i) { return "author 1" + std::to_string(i % 10) + " 7"; }},
    {"common words by file name", [](int i) { return "photo " + std::to_string(1 + i % 9); }, "1"},
};

struct Row {
  std::string name;
  double cold = 0, warm = 0;
  size_t count = 0;   // ids (or rows) of the last run
  bool held = false;  // held to the targets
};

struct Figures {
  std::vector<Row> rows;
  size_t copy_bytes = 0;
  bool same = true;  // the copy gave the statement's ids every time
};

int generate_with_authors(sqlite3* db, int n, const std::string& user) {
  const int albums = generate(db, n, user);
  exec(db, "update _images set author = 'Author ' || (id % 200)");
  return albums;
}

gallery::IndexQuery search_query(const std::string& words, const char* sort_code = "") {
  gallery::IndexQuery q = gallery::IndexQuery_init();
  q.q = words;
  q.image_order = sort_code;
  return q;
}

std::vector<std::string> statement_ids(sqlite3* db, gallery::ImageDb* images,
                                       const gallery::IndexQuery& q) {
  gallery::ListingSql listing;
  images->build_image_query(q, gallery::kListingIds, &listing);
  const gallery::ListingSql limited = gallery::limit_rows(listing, 10000);
  gallery::Statement stmt(db, limited.sql().c_str());
  gallery::bind_listing_params(&stmt, limited);
  std::vector<std::string> ids;
  if (gallery::read_all_rows(stmt, &ids, [](gallery::Statement& s) { return s.column_text(0); }) !=
      SQLITE_OK) {
    std::fprintf(stderr, "statement: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  return ids;
}

// Times `run` cold (after `reopen`) and warm, kRuns times each; run(i)
// gives the count of what it got.
Row time_both(const std::string& name, const std::function<size_t(int)>& run,
              const std::function<void()>& reopen, bool held) {
  Row row;
  row.name = name;
  row.held = held;
  auto median_of = [&](int first, bool cold) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
      if (cold) reopen();
      const auto begin = bench_timing::Clock::now();
      row.count = run(first + i);
      times.push_back(bench_timing::ms_since(begin));
    }
    return bench_timing::median(times);
  };
  row.cold = median_of(0, true);
  row.warm = median_of(kRuns, false);
  return row;
}

Figures measure(const std::string& schema, int n) {
  BenchTree tree = make_bench_tree("quick_search_bench", schema, n, generate_with_authors);
  gallery::platform::set_folders_for_tests(tree.root, tree.root + "/home/moorview");
  gallery::DatabaseConnection& connection = gallery::database_connection();
  check(connection.open_gallery("public"), connection.handle(), "open");
  gallery::ImageDb images;
  images.set_handle(connection.handle());
  images.refresh_orderby(nullptr);
  auto reopen = [&] {
    check(connection.open_gallery("public"), connection.handle(), "open");
    images.set_handle(connection.handle());
  };
  auto db = [&connection] { return connection.handle(); };

  Figures f;
  f.rows.push_back(time_both(
      "anchor: every image row read once",
      [&](int) {
        gallery::Statement all(db(), "select count(*), sum(length(path)), sum(hit) from _images");
        return all.step() == SQLITE_ROW ? static_cast<size_t>(all.column_int64(0)) : 0;
      },
      reopen, false));

  for (const Search& search : kSearches) {
    f.rows.push_back(time_both(
        std::string("statement: ") + search.name,
        [&](int i) {
          return statement_ids(db(), &images, search_query(search.words(i), search.sort_code))
              .size();
        },
        reopen, false));
    f.rows.push_back(time_both(
        std::string("listing: ") + search.name,
        [&](int i) {
          std::vector<std::string> ids;
          images.get_image_ids(search_query(search.words(i), search.sort_code), &ids);
          return ids.size();
        },
        reopen, true));
    // The copy's answers against the statement's, untimed.
    for (int i = 0; i < 2 * kRuns; ++i) {
      const gallery::IndexQuery q = search_query(search.words(i), search.sort_code);
      std::vector<std::string> ids;
      images.get_image_ids(q, &ids);
      if (ids != statement_ids(db(), &images, q)) f.same = false;
    }
  }

  f.rows.push_back(time_both(
      "the copy read anew",
      [&](int) {
        gallery::QuickSearchIndex index;
        if (gallery::QuickSearchIndex::read(db(), images.order_criteria(), &index) != SQLITE_OK)
          return size_t{0};
        f.copy_bytes = index.memory_bytes();
        return index.image_count();
      },
      reopen, false));

  // The menubar of a result of 10,000 ids: a data-access object without a
  // kept copy runs the statement.
  std::vector<std::string> result;
  images.get_image_ids(search_query("photo"), &result);
  std::string list;
  for (const std::string& id : result) list += id + ",";
  if (!list.empty()) list.pop_back();
  gallery::ImageDb without_copy;
  without_copy.refresh_orderby(nullptr);
  std::vector<gallery::ImageTagRow> by_statement, by_copy;
  f.rows.push_back(time_both(
      "menubar of 10,000 ids: statement",
      [&](int) {
        without_copy.set_handle(db());
        by_statement.clear();
        without_copy.get_menubar_tags(list, &by_statement);
        return by_statement.size();
      },
      reopen, false));
  f.rows.push_back(time_both(
      "menubar of 10,000 ids: kept copy",
      [&](int) {
        by_copy.clear();
        images.get_menubar_tags(list, &by_copy);
        return by_copy.size();
      },
      reopen, false));
  auto same_rows = [](const gallery::ImageTagRow& a, const gallery::ImageTagRow& b) {
    return a.tag_id == b.tag_id && a.tag_name == b.tag_name;
  };
  if (!std::equal(by_statement.begin(), by_statement.end(), by_copy.begin(), by_copy.end(),
                  same_rows))
    f.same = false;

  images.set_handle(nullptr);
  connection.close();
  gallery::platform::set_folders_for_tests("", "");
  std::filesystem::remove_all(tree.root);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string schema = read_file(argc > 1 ? argv[1] : "tools/schema.sql");
  const int small = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int large = argc > 3 ? std::atoi(argv[3]) : 100000;
  const Figures s = measure(schema, small);
  const Figures l = measure(schema, large);
  const double sizes = static_cast<double>(large) / small;

  std::printf("\nmedian of %d runs, ms; cold = first after the connection is reopened\n", kRuns);
  std::printf("%-42s %9s %9s %6s | %9s %9s %6s | %7s\n", "", "cold S", "cold L", "growth", "warm S",
              "warm L", "growth", "ids L");
  const double anchor_cold = l.rows[0].cold, anchor_warm = l.rows[0].warm;
  bool met = s.same && l.same;
  for (size_t r = 0; r < l.rows.size(); ++r) {
    const Row& a = s.rows[r];
    const Row& b = l.rows[r];
    const double cold_growth = b.cold / a.cold, warm_growth = b.warm / a.warm;
    const bool grows = (cold_growth > sizes && b.cold > 5) || (warm_growth > sizes && b.warm > 5);
    const bool ok = !b.held || (b.cold <= 50 && b.warm <= 20 && !grows);
    met = met && ok;
    std::printf(
        "%-42s %9.2f %9.2f %6.1f | %9.2f %9.2f %6.1f | %7zu  (%.2fx / %.2fx the anchor)%s\n",
        b.name.c_str(), a.cold, b.cold, cold_growth, a.warm, b.warm, warm_growth, b.count,
        b.cold / anchor_cold, b.warm / anchor_warm, ok ? "" : "  << target missed");
  }
  std::printf("\nthe kept copy holds %.1f MB at %d images (%.1f MB at %d)\n",
              static_cast<double>(l.copy_bytes) / 1e6, large,
              static_cast<double>(s.copy_bytes) / 1e6, small);
  std::printf("the listing and the copy's menubar gave the statement's ids and rows: %s\n",
              s.same && l.same ? "every time" : "NOT ALWAYS");
  std::printf(
      "sizes %d and %d images (S, L); targets for the listing at L: cold <= 50 ms, "
      "warm <= 20 ms, growth <= %.0f above 5 ms\ntargets %s\n",
      small, large, sizes, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
