// ImageDb: the statement of an ordinary listing, with the look-ups that
// decide its shape.
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/image_db.h"
#include "storage/statement.h"

namespace gallery {
namespace {

// The ids of the first column of a query without parameters; the look-ups
// ignore their failures (they leave the list empty).
IdList lookup_ids(sqlite3* db, const char* sql) {
  IdList ids;
  Statement stmt(db, sql);
  IdList rows;
  if (read_all_rows(stmt, &rows, [](Statement& s) { return s.column_int64(0); }) == SQLITE_OK)
    ids = std::move(rows);
  return ids;
}

int64_t single_number(sqlite3* db, const char* sql) {
  Statement stmt(db, sql);
  return stmt.step() == SQLITE_ROW ? stmt.column_int64(0) : 0;
}

// Fifteen distinct ids drawn uniformly from all images (all of them when
// there are fewer). Ids are drawn from the id range and kept when an image
// has that id, so each image is as likely as any other; this reads a few
// rows where "order by random()" would compute a random number for every
// row. A range with too many gaps falls back to that statement.
IdList draw_random_ids(sqlite3* db) {
  constexpr int64_t kWanted = 15;
  constexpr int kAttempts = 2000;
  const int64_t count = single_number(db, "select count(*) from _images");
  if (count <= 0) return IdList();
  const int64_t low = single_number(db, "select min(id) from _images");
  const int64_t high = single_number(db, "select max(id) from _images");
  const int64_t wanted = std::min(kWanted, count);

  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<int64_t> pick(low, std::max(low, high));
  Statement probe(db, "select 1 from _images where id = ?");
  std::set<int64_t> drawn;
  for (int attempt = 0; attempt < kAttempts && static_cast<int64_t>(drawn.size()) < wanted;
       ++attempt) {
    const int64_t id = pick(generator);
    if (drawn.count(id) != 0) continue;
    probe.reset();
    probe.bind_int64(1, id);
    if (probe.step() == SQLITE_ROW) drawn.insert(id);
  }
  if (static_cast<int64_t>(drawn.size()) < wanted)
    return lookup_ids(db, "select id from _images order by random() limit 15 ");
  return IdList(drawn.begin(), drawn.end());
}

// The words of a quick search that the search index holds for fewer than
// this many images are found through it; for a more common word the order
// index of the listing reaches a block of matches sooner.
constexpr int kFewSearchMatches = 2000;
// At most so many common words are remembered (a search is a few words).
constexpr size_t kCommonWordsKept = 256;

}  // namespace

// The words of `q` that the search index `_images_search` and the tag names
// hold for few images together (a word rare in the texts but common among
// the tags is not: the order index of the listing reaches its matches
// sooner). The counts stop at kFewSearchMatches, so a common word costs no
// more than a rare one. A word in neither makes the search find nothing.
// A database without the index fails the probe and searches with LIKE
// alone, as it did before the index existed.
ImageDb::SearchWordProbe ImageDb::rare_search_words(const std::string& q) const {
  SearchWordProbe probe;
  const std::vector<std::string> words = search_index_words(q);
  if (words.empty()) return probe;
  std::vector<std::string> asked;
  for (const std::string& word : words)
    if (common_words_.count(word) == 0) asked.push_back(word);
  if (asked.empty()) return probe;
  Statement texts(db_,
                  "select count(*) from (select 1 from _images_search where _images_search"
                  " match ?1 limit ?2)");
  Statement tags(db_,
                 "select count(*) from (select 1 from _image_tag b where b.tag_id in"
                 " (select c.id from _tags c where c.name like ?1 escape '\\') limit ?2)");
  for (const std::string& word : asked) {
    texts.reset();
    texts.bind_text(1, trigram_phrase(word));
    texts.bind_int64(2, kFewSearchMatches);
    tags.reset();
    tags.bind_text(1, like_pattern(word));
    tags.bind_int64(2, kFewSearchMatches);
    if (texts.step() != SQLITE_ROW || tags.step() != SQLITE_ROW) break;
    const int64_t found = texts.column_int64(0) + tags.column_int64(0);
    if (found == 0) probe.found_nowhere = true;
    if (found < kFewSearchMatches) {
      probe.rare.push_back(word);
    } else {
      if (common_words_.size() >= kCommonWordsKept) common_words_.clear();
      common_words_.insert(word);
    }
  }
  return probe;
}

int ImageDb::build_image_query(const IndexQuery& query, int mode, ListingSql* out) {
  return build_image_query(query, mode, nullptr, out);
}

int ImageDb::build_image_query(const IndexQuery& query, int mode,
                               const std::vector<std::string>* rare, ListingSql* out) {
  const ListingKind kind = listing_kind(query);
  ListingLookups lookups;
  lookups.default_order = order_criteria_;
  lookups.favorites_user = favorites_user_;
  if (kind == ListingKind::kNone) {
    *out = ListingSql();
    return 0;
  }
  if (kind == ListingKind::kList && query.list == "1") {
    // Redrawn at every build; no image (the id 0) when the draw fails.
    lookups.random_ids = draw_random_ids(db_);
    if (lookups.random_ids.empty()) lookups.random_ids.push_back(0);
  }
  std::string sort;
  image_order_clause(&sort, query.image_order);
  int64_t album = 0;
  if (kind == ListingKind::kAlbum && mode == kListingIds && query.query != "rank" && sort.empty() &&
      parse_id(query.category, &album)) {
    // The album's own order; a failed look-up or a stored text that is not
    // a valid order gives the default order.
    Statement stmt(db_, "select a.image_order from _categories a where id = ?");
    stmt.bind_int64(1, album);
    std::string stored;
    while (stmt.step() == SQLITE_ROW) stored = stmt.column_text(0);
    parse_image_order(stored, false, &lookups.album_order);
  }
  if (!query.recent_cats.empty()) {
    lookups.recent_album_ids = lookup_ids(
        db_,
        "SELECT category_id FROM _image_category b ,_images c  WHERE  b.image_id = c.id and "
        "c.date_metadata_update = (select date_metadata_update from _images where id=(SELECT\t"
        "max(id) FROM _images )) GROUP BY category_id ");
  }
  if (kind == ListingKind::kQuickSearch)
    lookups.indexed_words = rare != nullptr ? *rare : rare_search_words(query.q).rare;
  *out = build_image_sql(query, mode, lookups);
  return 0;
}

}  // namespace gallery
