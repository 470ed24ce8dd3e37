// ImageDb: the statement of an ordinary listing, with the look-ups that
// decide its shape.
#include <sqlite3.h>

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

}  // namespace

int ImageDb::build_image_query(const IndexQuery& query, int mode, ListingSql* out) {
  const ListingKind kind = listing_kind(query);
  ListingLookups lookups;
  lookups.default_order = order_criteria_;
  if (kind == ListingKind::kNone) {
    *out = ListingSql();
    return 0;
  }
  if (kind == ListingKind::kList && query.list == "1") {
    // Redrawn at every build; no image (the id 0) when the draw fails.
    lookups.random_ids = lookup_ids(db_, "select id from _images order by random() limit 15 ");
    if (lookups.random_ids.empty()) lookups.random_ids.push_back(0);
  }
  std::string sort;
  image_order_clause(&sort, query.image_order);
  int64_t album = 0;
  if (kind == ListingKind::kAlbum && mode == kListingIds && query.query != "rank" &&
      sort.empty() && parse_id(query.category, &album)) {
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
  *out = build_image_sql(query, mode, lookups);
  return 0;
}

}  // namespace gallery
