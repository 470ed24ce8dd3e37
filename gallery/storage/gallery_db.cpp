// GalleryDb: the album methods.
#include "storage/gallery_db.h"

#include <string_view>

#include "base/string_util.h"
#include "storage/id_list.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

// Columns 0 to 15 of an album row, read by read_category_columns.
#define GALLERY_CATEGORY_COLUMNS                                                       \
  "a.id,a.name,a.id_uppercat,a.comment,a.dir,a.rank,a.status,a.site_id,a.visible,"     \
  "a.representative_picture_id,a.uppercats,a.commentable,a.global_rank,a.image_order," \
  "a.permalink,a.lastmodified"

// Reads by position, so the indexes must follow the order of GALLERY_CATEGORY_COLUMNS. A column
// added to that list also shifts columns 16 and 17, which get_categories reads after these.
CategoryRecord read_category_columns(const Statement& row) {
  CategoryRecord c;
  c.id = row.column_text(0);
  c.name = row.column_text(1);
  c.id_uppercat = row.column_text(2);
  c.comment = row.column_text(3);
  c.dir = row.column_text(4);
  c.rank = row.column_text(5);
  c.status = row.column_int(6);
  c.site_id = row.column_text(7);
  c.visible = row.column_text(8);
  c.representative_picture_id = row.column_text(9);
  c.uppercats = row.column_text(10);
  c.commentable = row.column_text(11);
  c.global_rank = row.column_text(12);
  c.image_order = row.column_text(13);
  c.permalink = row.column_text(14);
  c.lastmodified = row.column_int64(15);
  return c;
}

// An album path as stored: the ids of the path, re-written from integers.
// Returns false when the text holds no id at all.
bool parse_path(const std::string& text, std::string* path) {
  // On false, *path keeps its former value. Callers skip such an entry, so an album's stored path
  // is not replaced by an empty one.
  IdList ids = parse_id_list(text);
  if (ids.empty()) return false;
  *path = join_ids(ids);
  return true;
}

// The fixed continuations of get_order_categories, by order text.
const char* order_continuation(std::string_view order) {
  // The sql part follows directly on the album columns: it either adds one more result column,
  // starting with a comma, or goes straight on to the from clause.
  struct Entry {
    const char* order;
    const char* sql;
  };
  // The date orders sort an album by its newest image when descending and by its oldest when
  // ascending. They join through the image links, so an album without images is missing from those
  // results, while the name and path orders list every album.
  static const Entry kOrders[] = {
      {"date_creation DESC",
       " ,max(c.date_creation) date_creation2 from _categories a, _image_category b, _images c"
       " where a.id = b.category_id and b.image_id=c.id group by b.category_id"
       " order by date_creation2 desc"},
      {"date_creation ASC",
       " ,min(c.date_creation) date_creation2 from _categories a, _image_category b, _images c"
       " where a.id = b.category_id and b.image_id=c.id group by b.category_id"
       " order by date_creation2 asc"},
      {"date_available DESC",
       " ,max(c.date_available) date_available2 from _categories a, _image_category b, _images c"
       " where a.id = b.category_id and b.image_id=c.id group by b.category_id"
       " order by date_available2 desc"},
      {"date_available ASC",
       " ,min(c.date_available) date_available2 from _categories a, _image_category b, _images c"
       " where a.id = b.category_id and b.image_id=c.id group by b.category_id"
       " order by date_available2 asc"},
      {"name ASC", " from _categories a order by name ASC"},
      {"name DESC", " from _categories a order by name DESC"},
      {"a.uppercats", " from _categories a order by a.uppercats"},
  };
  // The whole text must match, including case and spaces. The caller's text is only compared and
  // does not become part of the SQL; an unknown order gives null.
  for (const Entry& entry : kOrders) {
    if (order == entry.order) return entry.sql;
  }
  return nullptr;
}

}  // namespace

// Inserts the album first, because its path contains the id that the insert assigns, then writes
// the final path and shifts the ranks in the same transaction. A parent id of 0 asks for a
// top-level album. *new_id stays 0 unless the commit succeeded.
int GalleryDb::add_category(const CategoryRecord& record, int* new_id) {
  static constexpr char kName[] = "add_category";
  int unused = 0;
  if (new_id == nullptr) new_id = &unused;
  *new_id = 0;
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t parent = 0;
    if (!parse_id(record.id_uppercat, &parent)) return SQLITE_MISMATCH;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());

    Statement insert(
        db_,
        "insert into _categories (name, id_uppercat, uppercats, lastmodified, rank, dir)"
        " values (?1, ?2, ?3, ?4, 0, ?5)");
    insert.bind_text(1, record.name);
    insert.bind_int64(2, parent);
    insert.bind_text(3, std::to_string(parent));  // provisional path, set below
    insert.bind_int64(4, record.lastmodified);
    insert.bind_text(5, record.dir);
    int rc = insert.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    // Taken straight after the insert: a later insert on this connection would change the value.
    const int64_t id = sqlite3_last_insert_rowid(db_);

    std::string path;
    if (parent == 0) {
      // A top-level album is its own parent and its path is its own id.
      path = std::to_string(id);
      Statement update(db_,
                       "update _categories set id_uppercat = ?1, uppercats = ?2 where id = ?1");
      update.bind_int64(1, id);
      update.bind_text(2, path);
      rc = update.run();
    } else {
      // The new path is the parent's path with the new id at its end: album 12 under album 3,
      // whose path is "1,3", gets "1,3,12".
      Statement parent_path(db_, "select uppercats from _categories where id = ?1");
      parent_path.bind_int64(1, parent);
      rc = parent_path.step();
      if (rc == SQLITE_ROW) {
        path = parent_path.column_text(0);
      } else if (rc != SQLITE_DONE) {
        return call.fail(rc);
      }
      path += "," + std::to_string(id);
      Statement update(db_, "update _categories set uppercats = ?1 where id = ?2");
      update.bind_text(1, path);
      update.bind_int64(2, id);
      rc = update.run();
    }
    if (rc != SQLITE_OK) return call.fail(rc);

    // The new row went in with rank 0, so after this it has rank 1 and the album that was at 1 has
    // 2. The shift covers the whole table, not just albums with the same parent.
    Statement ranks(db_, "update _categories set rank = rank+1");
    rc = ranks.run();
    if (rc != SQLITE_OK) return call.fail(rc);

    rc = batch.commit();
    if (rc != SQLITE_OK) return call.fail(rc);
    *new_id = static_cast<int>(id);
    return SQLITE_OK;
  });
}

// An empty ids text selects every album; otherwise only the listed ones are read. Each record also
// gets its image count and one image date, which get_category_rows leaves out.
int GalleryDb::get_categories(const std::string& ids, std::vector<CategoryRecord>* list) {
  static constexpr char kName[] = "get_categories";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList selected = parse_id_list(ids);
    // Without this return, a text that holds no usable id would go on to a query. The caller's
    // list is not touched here.
    if (!ids.empty() && selected.empty()) return SQLITE_OK;  // a list naming no album

    // The subquery counts the links of each album and picks the highest linked image id;
    // date_available is that image's date, which need not be the latest date in the album. The
    // left join keeps albums without images, with null in both extra columns.
    std::string sql =
        "select " GALLERY_CATEGORY_COLUMNS
        ", b.sl, (select date_available from _images where id=b.image_id) date_available"
        " from _categories a left join (select category_id, count(*) sl, max(image_id) image_id"
        " from _image_category group by category_id) b on a.id = b.category_id";
    // Parameter ?1 exists only when this clause is added, so the bind below depends on the same
    // condition.
    if (!ids.empty()) sql += " where a.id in (select value from json_each(?1))";
    sql += " order by a.rank";
    Statement query(db_, sql.c_str());
    if (!ids.empty()) query.bind_id_list(1, selected);
    int rc = read_all_rows(query, list, [](const Statement& row) {
      CategoryRecord c = read_category_columns(row);
      // Columns 16 and 17 are the two that this query adds after the shared columns 0 to 15.
      c.image_count = row.column_int(16);
      c.date_available = row.column_int64(17);
      return c;
    });
    return call.result(rc);
  });
}

// A null ids pointer means every album. An empty list is not null: it takes the filtered query, so
// the two must not be swapped. Image counts and dates are not read here.
int GalleryDb::get_category_rows(std::vector<CategoryRecord>* list, const IdList* ids) {
  static constexpr char kName[] = "get_category_rows";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_, ids == nullptr
                             ? "select " GALLERY_CATEGORY_COLUMNS
                               " from _categories a order by a.rank"
                             : "select " GALLERY_CATEGORY_COLUMNS
                               " from _categories a where a.id in (select value from json_each(?1))"
                               " order by a.rank");
    if (ids != nullptr) query.bind_id_list(1, *ids);
    return call.result(read_all_rows(query, list, read_category_columns));
  });
}

// Returns albums in one of the fixed orders of order_continuation, and SQLITE_MISMATCH for any
// other text before a statement is prepared.
int GalleryDb::get_order_categories(const std::string& order, std::vector<CategoryRecord>* list) {
  static constexpr char kName[] = "get_order_categories";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    const char* continuation = order_continuation(order);
    if (continuation == nullptr) return SQLITE_MISMATCH;

    std::string sql = std::string(" select " GALLERY_CATEGORY_COLUMNS) + continuation;
    Statement query(db_, sql.c_str());
    // The date orders return a 17th column that serves only the sorting; read_category_columns
    // stops at column 15 and ignores it.
    int rc = read_all_rows(query, list, read_category_columns);
    return call.result(rc);
  });
}

// Gives the listed albums the ranks 1, 2, 3 and so on in list order, in one transaction. Albums
// that are not listed keep their rank, which may then equal a new one.
int GalleryDb::set_order_categories(const std::vector<std::string>& ids) {
  static constexpr char kName[] = "set_order_categories";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList albums;
    for (const std::string& text : ids) {
      int64_t id = 0;
      // Entries that are not ids are dropped before numbering, so they leave no gap: for 7, a bad
      // entry and 3, album 7 gets rank 1 and album 3 rank 2.
      if (parse_id(text, &id)) albums.push_back(id);
    }
    if (albums.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement update(db_, "update _categories set rank = ?1 where id = ?2");
    int64_t rank = 0;
    // One prepared statement serves all rows and is reset before each new pair of values. An id
    // listed twice ends with the rank of its later place.
    for (int64_t id : albums) {
      update.reset();
      update.bind_int64(1, ++rank);
      update.bind_int64(2, id);
      int rc = update.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

// Deletes one album, its links and the rows that depend on images found in no other album. The
// caller works out the new paths of other albums and passes them in rewrites; they are stored in
// the same transaction. Only the mode "delete_orphans" also deletes the image rows.
int GalleryDb::del_category(const std::string& mode, const std::string& album_id,
                            const std::vector<CategoryRecord>& rewrites) {
  static constexpr char kName[] = "del_category";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t album = 0;
    if (!parse_id(album_id, &album)) return SQLITE_MISMATCH;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());

    Statement rewrite(db_, "update _categories set uppercats = ?1 where id = ?2");
    for (const CategoryRecord& r : rewrites) {
      int64_t id = 0;
      std::string path;
      // An entry without a usable id or path is skipped and does not stop the deletion.
      if (!parse_id(r.id, &id) || !parse_path(r.uppercats, &path)) continue;
      rewrite.reset();
      rewrite.bind_text(1, path);
      rewrite.bind_int64(2, id);
      int rc = rewrite.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }

    // The links still exist while these run: "only in this album" is an
    // image with exactly one link.
    struct Step {
      const char* sql;
      bool orphans_only;  // runs with mode "delete_orphans" only
    };
    // Order matters: the middle steps find their images through _image_category, so the links go
    // last. Say album 5 holds image 8, linked nowhere else, and image 9, also in album 6. Image 8
    // has a count of 1 and loses its _caddie, _favorites and _image_tag rows; image 9 has a count
    // of 2 and loses only its link to album 5.
    static const Step kSteps[] = {
        {"delete from _categories where id = ?1", false},
        {"delete from _caddie where element_id in (select image_id from _image_category"
         " where category_id = ?1) and element_id in (select image_id from _image_category"
         " group by image_id having count(*) = 1)",
         false},
        {"delete from _favorites where image_id in (select image_id from _image_category"
         " where category_id = ?1) and image_id in (select image_id from _image_category"
         " group by image_id having count(*) = 1)",
         false},
        {"delete from _image_tag where image_id in (select image_id from _image_category"
         " where category_id = ?1) and image_id in (select image_id from _image_category"
         " group by image_id having count(*) = 1)",
         false},
        {"delete from _images where id in (select image_id from _image_category"
         " where category_id = ?1) and id in (select image_id from _image_category"
         " group by image_id having count(*) = 1)",
         true},
        {"delete from _image_category where category_id = ?1", false},
    };
    const bool delete_orphans = mode == "delete_orphans";
    for (const Step& step : kSteps) {
      // In any other mode the image rows stay, though an image that was only in this album then
      // has no link left.
      if (step.orphans_only && !delete_orphans) continue;
      Statement statement(db_, step.sql);
      statement.bind_int64(1, album);
      int rc = statement.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }

    int rc = batch.commit();
    return call.result(rc);
  });
}

// Takes a map from album id to new path and stores each path with the parent it implies, all in
// one transaction. It writes just the albums in the map, so the caller must also pass the albums
// below a moved one, whose paths change with it.
int GalleryDb::move_categories(const std::map<std::string, std::string>& paths) {
  static constexpr char kName[] = "move_categories";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    if (paths.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    // The parent follows the path: the id before the album's own, or the
    // album's own id at the top level, as a new album gets it.
    Statement update(db_, "update _categories set uppercats = ?1, id_uppercat = ?3 where id = ?2");
    for (const auto& [album_id, uppercats] : paths) {
      int64_t id = 0;
      std::string path;
      // Skipped entries leave their album as it was; the others are still moved.
      if (!parse_id(album_id, &id) || !parse_path(uppercats, &path)) continue;
      const IdList ids = parse_id_list(path);
      // For album 9 the path "1,4,9" gives three ids, and the one before the last, 4, is the
      // parent. The path "9" gives one id, so album 9 becomes its own parent, the mark of a
      // top-level album.
      const int64_t parent = ids.size() >= 2 ? ids[ids.size() - 2] : id;
      update.reset();
      update.bind_text(1, path);
      update.bind_int64(2, id);
      update.bind_int64(3, parent);
      int rc = update.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

// The row is chosen by record.id; the separate album id is not used. Only name and comment are
// written, so changes to other fields of the record have no effect here.
int GalleryDb::update_categories(const std::string& /*album_id*/, const CategoryRecord& record) {
  static constexpr char kName[] = "update_categories";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(record.id, &id)) return SQLITE_MISMATCH;
    Statement update(db_, "update _categories set name = ?1, comment = ?2 where id = ?3");
    update.bind_text(1, record.name);
    update.bind_text(2, record.comment);
    update.bind_int64(3, id);
    int rc = update.run();
    return call.result(rc);
  });
}

// Sets the album's cover and makes sure the image is linked to the album, in one transaction, so
// that a cover is not stored without its link.
int GalleryDb::update_categories_representative(const std::string& album_id,
                                                const std::string& image_id) {
  static constexpr char kName[] = "update_categories_representative";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t album = 0;
    int64_t image = 0;
    if (!parse_id(album_id, &album) || !parse_id(image_id, &image)) return SQLITE_MISMATCH;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement update(db_, "update _categories set representative_picture_id = ?1 where id = ?2");
    update.bind_int64(1, image);
    update.bind_int64(2, album);
    int rc = update.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    // The cover joins the album when it was not in it yet; its rank there is
    // its id, as for every new link.
    Statement link(db_,
                   "insert into _image_category (image_id, category_id, rank) values (?1, ?2, ?1)"
                   " on conflict do nothing");
    // The image id fills both image_id and rank through ?1. If the link exists, the conflict
    // clause leaves it alone, with the rank it already has.
    link.bind_int64(1, image);
    link.bind_int64(2, album);
    rc = link.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::update_categories_image_order(const std::string& album_id,
                                             const std::string& order) {
  static constexpr char kName[] = "update_categories_image_order";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t album = 0;
    if (!parse_id(album_id, &album)) return SQLITE_MISMATCH;
    Statement update(db_, "update _categories set image_order = ?1 where id = ?2");
    // The word "default" is stored as null, meaning the album has no order of its own; any other
    // text is stored as given, without a check against known orders.
    if (order == "default") {
      update.bind_null(1);
    } else {
      update.bind_text(1, order);
    }
    update.bind_int64(2, album);
    int rc = update.run();
    return call.result(rc);
  });
}

// Lists, separated by commas, the albums that hold an image with the newest date_metadata_update
// in the gallery, for example "4,9". Only images with exactly that newest value count, not a span
// of time before it.
int GalleryDb::get_recent_cats(std::string* out) {
  static constexpr char kName[] = "get_recent_cats";
  out->clear();
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // Grouping gives each album once, however many of its images match. Without any dated image
    // the maximum is null, the comparison matches nothing and the result is empty.
    Statement query(db_,
                    "select category_id from _image_category b, _images c"
                    " where b.image_id = c.id"
                    " and c.date_metadata_update = (select max(date_metadata_update) from _images)"
                    " group by category_id");
    std::vector<std::string> ids;
    int rc = read_all_rows(query, &ids, [](const Statement& row) { return row.column_text(0); });
    // The text is built only after all rows were read, so a failed read leaves *out empty, as
    // cleared above, and not half filled.
    if (rc != SQLITE_OK) return call.fail(rc);
    for (const std::string& id : ids) {
      if (!out->empty()) out->push_back(',');
      out->append(id);
    }
    return SQLITE_OK;
  });
}

}  // namespace gallery
