/*
 * Both functions put the existence test and the insert into one statement, so no separate lookup
 * is needed beforehand.
 */
#include "storage/image_links.h"

#include "storage/statement.h"

namespace gallery {

int insert_album_link(sqlite3* db, int64_t image_id, int64_t album_id, std::optional<int64_t> rank,
                      StatementCache* cache) {
  // ?1 and ?2 each occur twice in the text but are bound once, since a numbered parameter has one
  // value throughout.
  Statement insert(cache, db,
                   "insert into _image_category (image_id, category_id, rank)"
                   " select ?1, ?2, ?3 where not exists (select 1 from _image_category"
                   " where image_id = ?1 and category_id = ?2)");
  insert.bind_int64(1, image_id);
  insert.bind_int64(2, album_id);
  // Rank 0 is a real value, distinct from none. An existing link keeps its old rank.
  if (rank.has_value()) {
    insert.bind_int64(3, *rank);
  } else {
    insert.bind_null(3);
  }
  return insert.run();
}

int insert_tag_link(sqlite3* db, int64_t image_id, int64_t tag_id) {
  Statement insert(db,
                   "insert into _image_tag (image_id, tag_id)"
                   " select ?1, ?2 where not exists (select 1 from _image_tag"
                   " where image_id = ?1 and tag_id = ?2)");
  insert.bind_int64(1, image_id);
  insert.bind_int64(2, tag_id);
  return insert.run();
}

}  // namespace gallery
