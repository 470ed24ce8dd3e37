/*
 * Reads the present state of single images, albums, tags and authors straight from the database,
 * one prepared statement per question. The functions return SQLITE_OK or the code of the step that
 * failed, and the count functions set their outputs only on success.
 */
#include "storage/cache_probes.h"

#include "storage/statement.h"

namespace gallery {

namespace {

// Reruns a prepared one-parameter query for a new key, appending to ids; the end of the rows,
// SQLITE_DONE, is reported as SQLITE_OK.
int read_ids(Statement* stmt, int64_t key, std::vector<int64_t>* ids) {
  stmt->reset();
  stmt->bind_int64(1, key);
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) ids->push_back(stmt->column_int64(0));
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int read_image_states(sqlite3* db, const std::vector<int64_t>& ids, std::vector<ImageState>* out) {
  if (db == nullptr) return SQLITE_MISUSE;
  // The three statements are prepared once and reset for each id.
  Statement row(db, "select author from _images where id = ?1");
  Statement albums(db,
                   "select category_id from _image_category where image_id = ?1 order by "
                   "category_id");
  Statement tags(db, "select tag_id from _image_tag where image_id = ?1 order by tag_id");
  for (const int64_t id : ids) {
    ImageState state;
    state.id = id;
    row.reset();
    row.bind_int64(1, id);
    int rc = row.step();
    if (rc == SQLITE_ROW) {
      state.exists = true;
      // Tells a null author from an empty one: both leave the text "", but only the empty one sets
      // has_author.
      state.has_author = sqlite3_column_type(row.get(), 0) != SQLITE_NULL;
      if (state.has_author) state.author = row.column_text(0);
    } else if (rc != SQLITE_DONE) {
      // States of earlier ids stay in out, so a caller must not take it as complete after a
      // failure.
      return rc;
    }
    if ((rc = read_ids(&albums, id, &state.albums)) != SQLITE_OK) return rc;
    if ((rc = read_ids(&tags, id, &state.tags)) != SQLITE_OK) return rc;
    // Independent of exists: link rows left without an _images row give linked true and exists
    // false.
    state.linked = !state.albums.empty();
    out->push_back(std::move(state));
  }
  return SQLITE_OK;
}

int read_album_counts(sqlite3* db, int64_t album, int32_t* links, int64_t* date_available) {
  // The inner select yields one row even for an album without links: the count is 0 and the
  // highest id null, so no date is found.
  Statement query(db,
                  "select b.sl, (select date_available from _images where id=b.image_id) from"
                  " (select count(*) sl, max(image_id) image_id from _image_category where"
                  " category_id = ?1) b");
  query.bind_int64(1, album);
  const int rc = query.step();
  if (rc != SQLITE_ROW) return rc;
  *links = query.column_int(0);
  *date_available = query.column_int64(1);
  return SQLITE_OK;
}

int count_tag_links(sqlite3* db, int64_t tag, int32_t* links) {
  Statement query(db, "select count(*) from _image_tag where tag_id = ?1");
  query.bind_int64(1, tag);
  // A count without grouping gives a row even when nothing matches, so any other code means
  // failure.
  const int rc = query.step();
  if (rc != SQLITE_ROW) return rc;
  *links = query.column_int(0);
  return SQLITE_OK;
}

int read_tag_rows(sqlite3* db, std::vector<TagRecord>* tags, const std::vector<int64_t>* ids) {
  // A null ids means all tags, while an empty list goes through the json_each filter and matches
  // none.
  Statement query(db, ids == nullptr
                          ? "select a.id, a.name, a.url_name, a.lastmodified from _tags a"
                            " order by a.name"
                          : "select a.id, a.name, a.url_name, a.lastmodified from _tags a"
                            " where a.id in (select value from json_each(?1))"
                            " order by a.name");
  if (ids != nullptr) query.bind_id_list(1, *ids);
  return read_all_rows(query, tags, [](const Statement& row) {
    TagRecord tag;
    tag.id = row.column_text(0);
    tag.name = row.column_text(1);
    tag.url_name = row.column_text(2);
    tag.lastmodified = row.column_int64(3);
    return tag;
  });
}

int count_author_images(sqlite3* db, const std::string& author, int* images) {
  Statement query(db, "select count(*) from _images where author = ?1");
  query.bind_text(1, author);
  const int rc = query.step();
  if (rc != SQLITE_ROW) return rc;
  *images = query.column_int(0);
  return SQLITE_OK;
}

}  // namespace gallery
