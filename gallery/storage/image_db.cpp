// ImageDb: the object itself and the methods on single image rows.
#include "storage/image_db.h"

#include <optional>

#include "base/string_util.h"
#include "storage/content_changes.h"
#include "storage/id_list.h"
#include "storage/image_links.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

// Text handed to the caller when the stored order does not parse. The clause for SQL is then built
// from default_image_order(), not from this string.
constexpr char kDefaultOrderBy[] = " ORDER BY date_creation DESC, file ASC ";

}  // namespace

ImageDb::ImageDb() = default;

// Loads the configured image order into order_criteria_ and order_text_. A null handle or a failed
// read is logged and goes on with an empty text, which takes the same parse step as a stored one,
// so both members are set on every path and the result is 0 each time.
int ImageDb::refresh_orderby(std::string* order_by) {
  static constexpr char kName[] = "refresh_orderby";
  std::string stored;
  if (db_ == nullptr) {
    log_sql_error(kName, nullptr);
  } else {
    Statement query(db_, "select value from _config where param = 'order_by'");
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) stored = query.column_text(0);  // the last row
    if (rc != SQLITE_DONE) {
      log_sql_error(kName, db_);
      // A row may have been read before the step that failed. It is dropped, so that a
      // half-finished read does not decide the order.
      stored.clear();
    }
  }
  // Only an order of known criteria is used, and the clause is rebuilt from
  // the parsed criteria: the stored text itself never reaches SQL.
  std::vector<OrderCriterion> criteria;
  if (!parse_image_order(stored, true, &criteria)) {
    stored = kDefaultOrderBy;
    criteria = default_image_order();
  }
  // The caller gets the order as text, either the stored one or the default. The members below
  // hold what was parsed from it, so the two may be spelled differently.
  if (order_by != nullptr) *order_by = stored;
  order_criteria_ = criteria;
  order_text_ = order_by_clause(criteria, "a.id");
  return 0;
}

// Counts the images with this file key in one album. The join with _categories leaves out links
// whose album row is gone, and "distinct" counts an image once however many links it has there. An
// album id that does not parse is not an error: *count stays 0 and so does the result.
int ImageDb::exist_image(const std::string& album_id, const std::string& file_key, int* count) {
  static constexpr char kName[] = "exist_image";
  *count = 0;
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    int64_t album = 0;
    if (!parse_id(album_id, &album)) return 0;
    Statement query(&statements_, db_,
                    "select count(distinct a.id) from _images a, _image_category b, _categories c"
                    " where a.md5sum = ?1 and a.id = b.image_id and b.category_id = c.id"
                    " and c.id = ?2");
    query.bind_text(1, file_key);
    query.bind_int64(2, album);
    call.read_count(query, count);
    return 0;
  });
}

// Lists which file keys are in which albums, as pairs of album id and key. A file in two albums
// gives two pairs, while two images with the same key in one album give one, because of
// "distinct".
int ImageDb::get_image_md5(const std::string& folder, std::vector<StringPair>* pairs) {
  static constexpr char kName[] = "get_image_md5";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    std::string sql =
        "select distinct a.md5sum, c.id from _images a, _image_category b, _categories c"
        " where a.id = b.image_id and b.category_id = c.id";
    // An empty folder means every album that has a directory. A NULL dir is left out as well,
    // since a comparison with NULL is not true in SQL.
    sql += folder.empty() ? " and c.dir != ''" : " and c.dir = ?1";
    Statement query(db_, sql.c_str());
    // The text for an empty folder has no ?1, and SQLite answers a bind to a missing parameter
    // with a range error.
    if (!folder.empty()) query.bind_text(1, folder);
    int rc = read_all_rows(query, pairs, [](const Statement& row) {
      StringPair pair;
      pair.first = row.column_text(1);   // album id
      pair.second = row.column_text(0);  // file key
      return pair;
    });
    // A failed read shows up in the log and not in the result, which stays 0.
    if (rc != SQLITE_OK) call.log();
    return 0;
  });
}

// Inserts the image row and its album link in one transaction, whose commit is reached only when
// both inserts have succeeded. new_id may be null. Otherwise it is set to 0 first and gets the id
// after the commit, so a caller that sees 0 knows that no image was added.
int ImageDb::add_image(const std::string& album_id, const ImageRecord& record, int* new_id) {
  static constexpr char kName[] = "add_image";
  int unused = 0;
  if (new_id == nullptr) new_id = &unused;
  *new_id = 0;
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // An image without its album would be invisible in every listing.
    int64_t album = 0;
    if (!parse_id(album_id, &album)) return SQLITE_MISMATCH;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());

    // The posting and the creation day are set with the row, from the same
    // values: 00:00 UTC of the local calendar date, stored as integers
    // (negative before 1970). Set by a second statement, the day indexes
    // would take the row twice, once under NULL.
    Statement insert(&statements_, db_,
                     "insert into _images (file, filesize, width, height, date_available,"
                     " date_creation, lastmodified, name, added_by, path, ext, rotation, ratio,"
                     " duration, md5sum, level, longitude, latitude, date_metadata_update,"
                     " date_creation_day)"
                     " values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                     " 0, ?16, ?17,"
                     " CAST(strftime('%s', date(?5, 'unixepoch', 'localtime')) AS INTEGER),"
                     " CAST(strftime('%s', date(?6, 'unixepoch', 'localtime')) AS INTEGER))");
    insert.bind_text(1, record.file);
    insert.bind_int64(2, record.filesize);
    insert.bind_int64(3, record.width);
    insert.bind_int64(4, record.height);
    // ?5 and ?6 each appear twice in the statement, so one bind feeds both the timestamp and its
    // day column. For 1700000000 (2023-11-14 22:13:20 UTC) a server on UTC stores the day
    // 1699920000, and one at UTC+2, where it is already the 15th, stores 1700006400. The CAST is
    // needed because strftime returns text.
    insert.bind_int64(5, record.date_available);
    insert.bind_int64(6, record.date_creation);
    insert.bind_int64(7, record.lastmodified);
    insert.bind_text(8, record.name);
    insert.bind_text(9, record.added_by);
    insert.bind_text(10, record.path);
    insert.bind_text(11, record.ext);
    insert.bind_int64(12, record.rotation);
    insert.bind_double(13, record.ratio);
    insert.bind_int64(14, record.duration);
    insert.bind_text(15, record.md5sum);
    // The level is a literal 0 in the statement, so from here on the parameter numbers run one
    // behind the column positions.
    insert.bind_double(16, record.longitude);  // signed: west and south are negative
    insert.bind_double(17, record.latitude);
    int rc = insert.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    // Read at once, because SQLite keeps a single last rowid per connection and a later insert,
    // such as one for the album link, would replace it.
    const int64_t id = sqlite3_last_insert_rowid(db_);

    // The new image is ranked by its id in the album.
    rc = insert_album_link(db_, id, album, id, &statements_);
    if (rc != SQLITE_OK) return call.fail(rc);

    rc = batch.commit();
    if (rc != SQLITE_OK) return call.fail(rc);
    *new_id = static_cast<int>(id);
    return SQLITE_OK;
  });
}

// Writes name, author and comment of many images with one prepared statement in one transaction. A
// record with an empty name or an id that does not parse is skipped whole, so its author and
// comment are not written either. The first failing update ends the loop before the commit.
int ImageDb::update_images_texts(const std::vector<ImageRecord>& records) {
  static constexpr char kName[] = "update_images";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement update(db_, "update _images set name = ?1, author = ?2, comment = ?3 where id = ?4");
    for (const ImageRecord& record : records) {
      int64_t id = 0;
      if (record.name.empty() || !parse_id(record.id, &id)) continue;
      // SQLite refuses new values on a statement that has been stepped and not reset. A reset
      // keeps the old bindings, so all four are set again for each record.
      update.reset();
      update.bind_text(1, record.name);
      update.bind_text(2, record.author);
      update.bind_text(3, record.comment);
      update.bind_int64(4, id);
      int rc = update.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

// A single statement is atomic by itself in SQLite, so no Transaction is opened here. An id that
// matches no row changes nothing and is not an error.
int ImageDb::update_images_geometry(const ImageRecord& record) {
  static constexpr char kName[] = "update_images";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(record.id, &id)) return SQLITE_MISMATCH;
    Statement update(db_,
                     "update _images set width = ?1, height = ?2, rotation = ?3, coi = ?4"
                     " where id = ?5");
    update.bind_int64(1, record.width);
    update.bind_int64(2, record.height);
    update.bind_int64(3, record.rotation);
    update.bind_text(4, record.coi);
    update.bind_int64(5, id);
    int rc = update.run();
    return call.result(rc);
  });
}

// Removes the image row and the rows that refer to it in the four tables listed below, in one
// transaction. The id is parsed before the transaction opens, so a malformed one touches nothing.
int ImageDb::del_image(const std::string& image_id) {
  static constexpr char kName[] = "del_image";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(image_id, &id)) return SQLITE_MISMATCH;
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    static const char* const kDeletes[] = {
        "delete from _images where id = ?1",
        "delete from _image_category where image_id = ?1",
        "delete from _caddie where element_id = ?1",
        "delete from _favorites where image_id = ?1",
        "delete from _image_tag where image_id = ?1",
    };
    for (const char* sql : kDeletes) {
      Statement del(db_, sql);
      del.bind_int64(1, id);
      int rc = del.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    // Stands before the commit, so that a failure here also keeps the deletes from being
    // committed. The parsed id is turned back into text, which drops any blanks around image_id: "
    // 12 " is passed on as "12".
    int rc = set_representative_picture_id(std::to_string(id));
    if (rc != SQLITE_OK) return rc;  // logged there
    rc = batch.commit();
    return call.result(rc);
  });
}

int ImageDb::update_images_hit(const std::string& image_id) {
  static constexpr char kName[] = "update_images_hit";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(image_id, &id)) return SQLITE_MISMATCH;
    // The addition is done inside the statement, so two visits at the same time cannot both read
    // the old count and lose one.
    Statement update(db_, "update _images set hit = hit + 1 where id = ?1");
    update.bind_int64(1, id);
    // Not used by name: it is there for its scope, so it has to be declared before run().
    const HitCountWrite visit;  // changes no cached album, slider or cell
    int rc = update.run();
    return call.result(rc);
  });
}

// Sets the rank of existing links. The first field is the image, the second the album and the
// fourth the rank: "5", "2" and "10" give image 5 the rank 10 in album 2. A pair that is not
// linked is not added. The rank goes through parse_id like the ids, so a negative one is skipped.
int ImageDb::update_images_rank(const std::vector<ImportEntry>& entries) {
  static constexpr char kName[] = "update_images_rank";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    Statement update(
        db_, "update _image_category set rank = ?1 where image_id = ?2 and category_id = ?3");
    for (const ImportEntry& entry : entries) {
      int64_t image = 0;
      int64_t album = 0;
      int64_t rank = 0;
      // An entry with a field that is not a decimal integer is skipped.
      if (!parse_id(entry.first, &image) || !parse_id(entry.second, &album) ||
          !parse_id(entry.fourth, &rank)) {
        continue;
      }
      update.reset();
      update.bind_int64(1, rank);
      update.bind_int64(2, image);
      update.bind_int64(3, album);
      int rc = update.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

// Saves the edit form of one image in a single transaction: texts, then tags, then album links and
// covers. The three lists are parsed up front, and elements that are not ids drop out, so "3,x"
// counts as album 3 alone. Any failure returns before the commit.
int ImageDb::save_photo(const PhotoEditRecord& record) {
  static constexpr char kName[] = "save_photo";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(record.id, &id)) return SQLITE_MISMATCH;
    const IdList tags = parse_id_list(record.tag_ids);
    const IdList albums = parse_id_list(record.album_ids);
    const IdList represented = parse_id_list(record.represented_album_ids);

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    int rc;
    {
      // Unlike update_images_texts, this writes an empty name too.
      Statement texts(db_, "update _images set name = ?1, author = ?2, comment = ?3 where id = ?4");
      texts.bind_text(1, record.name);
      texts.bind_text(2, record.author);
      texts.bind_text(3, record.comment);
      texts.bind_int64(4, id);
      rc = texts.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    {
      // Tags are replaced as a whole: all links go, then the listed ones are inserted. An empty
      // tag list therefore leaves the image without tags.
      Statement untag(db_, "delete from _image_tag where image_id = ?1");
      untag.bind_int64(1, id);
      rc = untag.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    for (int64_t tag : tags) {
      rc = insert_tag_link(db_, id, tag);
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    // Has to come before the loop over represented, which writes the covers chosen in this edit.
    // Its errors are returned without call.fail, as in del_image.
    rc = set_representative_picture_id(std::to_string(id));
    if (rc != SQLITE_OK) return rc;

    // The image stays in the albums it represents and in the albums listed.
    IdList keep = represented;
    keep.insert(keep.end(), albums.begin(), albums.end());
    {
      // With represented {2} and albums {5, 7}, links to albums other than 2, 5 and 7 are deleted.
      // The kept rows are not touched by this step, so they still hold their rank. The shorter
      // text has no ?2, which is why the bind below repeats the test for an empty list.
      Statement unlink(db_, keep.empty()
                                ? "delete from _image_category where image_id = ?1"
                                : "delete from _image_category where image_id = ?1 and category_id"
                                  " not in (select value from json_each(?2))");
      unlink.bind_int64(1, id);
      if (!keep.empty()) unlink.bind_id_list(2, keep);
      rc = unlink.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    for (int64_t album : represented) {
      Statement cover(db_, "update _categories set representative_picture_id = ?1 where id = ?2");
      cover.bind_int64(1, id);
      cover.bind_int64(2, album);
      rc = cover.run();
      if (rc != SQLITE_OK) return call.fail(rc);
      // The album may be linked already, since the delete above spares it, so this relies on
      // insert_album_link accepting an existing link. No rank is passed, whereas add_image gives
      // the image id as rank.
      rc = insert_album_link(db_, id, album, std::nullopt);
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    for (int64_t album : albums) {
      // An album that is also in represented comes through here a second time, under the same
      // condition.
      rc = insert_album_link(db_, id, album, std::nullopt);
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    if (albums.empty()) {
      // The subquery is tied to the outer row by _categories.id, so each album takes the lowest
      // image id among its own links: links to images 4, 9 and 12 give 4. With no links left,
      // min() yields NULL and the album has no cover.
      Statement covers(db_,
                       "update _categories set representative_picture_id = (select min(image_id)"
                       " from _image_category a left join _images b on a.image_id = b.id"
                       " where category_id = _categories.id) where representative_picture_id = ?1");
      covers.bind_int64(1, id);
      rc = covers.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    // Called with an empty text this time, not with the image's id, after all links and covers are
    // written but still ahead of the commit.
    rc = set_representative_picture_id(std::string());
    if (rc != SQLITE_OK) return rc;
    rc = batch.commit();
    return call.result(rc);
  });
}

// Fills the record that save_photo takes back. A malformed or unknown id also returns 0, with
// out->id set to the text as given. The columns of the image are written only when its row is
// found, so pass in a fresh record.
int ImageDb::get_photo(const std::string& image_id, PhotoEditRecord* out) {
  static constexpr char kName[] = "get_photo";
  out->id = image_id;
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    int64_t id = 0;
    if (!parse_id(image_id, &id)) return 0;
    {
      Statement query(
          db_,
          "select a.name, a.author, a.comment, a.coi, a.path, a.file, a.date_available,"
          " a.filesize, a.width, a.height, a.hit, a.date_creation, a.ext, a.duration,"
          " a.added_by, a.representative_ext, a.rotation from _images a where a.id = ?1");
      query.bind_int64(1, id);
      int rc = query.step();
      if (rc == SQLITE_ROW) {
        out->name = query.column_text(0);
        out->author = query.column_text(1);
        out->comment = query.column_text(2);
        out->coi = query.column_text(3);
        // A stored "0" is shown to callers as no value.
        if (out->coi == "0") out->coi.clear();
        out->path = query.column_text(4);
        out->file = query.column_text(5);
        out->date_available = query.column_int64(6);
        // The record holds these numbers as text, and SQLite converts on reading: a width of 4000
        // arrives as "4000".
        out->filesize = query.column_text(7);
        out->width = query.column_text(8);
        out->height = query.column_text(9);
        out->hit = query.column_text(10);
        out->date_creation = query.column_int64(11);
        out->ext = query.column_text(12);
        out->duration = query.column_int(13);
        out->added_by = query.column_text(14);
        out->representative_ext = query.column_text(15);
        out->rotation = query.column_text(16);
      } else if (rc != SQLITE_DONE) {
        // Logged only; the lists below are still read.
        call.log();
      }
    }
    struct ListQuery {
      const char* sql;
      std::string* out;
    };
    // Each query takes the image id as ?1 and returns one column of ids, which ends up in the
    // field beside it. The third finds albums by their cover, not by a link. The results have the
    // comma form, such as "3,8", that save_photo parses with parse_id_list.
    const ListQuery lists[] = {
        {"select a.category_id from _image_category a where a.image_id = ?1", &out->album_ids},
        {"select a.tag_id from _image_tag a where a.image_id = ?1", &out->tag_ids},
        {"select a.id from _categories a where a.representative_picture_id = ?1",
         &out->represented_album_ids},
    };
    for (const ListQuery& list : lists) {
      std::vector<std::string> values;
      // A list that cannot be read leaves its field as it was, and the other lists are still
      // tried.
      if (!call.read_texts(list.sql, id, &values)) continue;
      std::string joined;
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined.push_back(',');
        joined += values[i];
      }
      *list.out = joined;
    }
    return 0;
  });
}

}  // namespace gallery
