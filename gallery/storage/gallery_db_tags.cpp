// GalleryDb: tags, the caddie and favorites.
#include <ctime>

#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

// Row reader shared by get_caddies and get_favorites. It goes by position, so both queries must
// select the user id first and the image id second.
StringPair read_pair(const Statement& row) {
  StringPair pair;
  pair.first = row.column_text(0);
  pair.second = row.column_text(1);
  return pair;
}

// The id of the tag named `name` (compared without regard to case), or 0.
// SQLITE_OK or the failure code.
int find_tag(sqlite3* db, const std::string& name, int64_t* id) {
  *id = 0;
  // SQLite's nocase folds only the ASCII letters: "Paris" finds "PARIS", but "É" and "é" count as
  // two different names.
  Statement query(db, "select a.id from _tags a where a.name = ?1 collate nocase");
  query.bind_text(1, name);
  int rc = query.step();
  if (rc == SQLITE_ROW) {
    *id = query.column_int64(0);
    return SQLITE_OK;
  }
  // Finding nothing is a success with *id still 0, so callers have to test the id as well as the
  // code.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

// Looks the name up before inserting, and reports a tag that is already there as SQLITE_ROW, which
// is an answer and not a failure. It opens no transaction of its own, so update_tags can call it
// inside its batch.
int GalleryDb::add_tag(const TagRecord& record, int* id) {
  static constexpr char kName[] = "add_tag";
  int unused = 0;
  // A caller that does not want the id may pass null; the local variable lets the code below write
  // *id without testing it.
  if (id == nullptr) id = &unused;
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t existing = 0;
    int rc = find_tag(db_, record.name, &existing);
    if (rc != SQLITE_OK) return call.fail(rc);
    if (existing != 0) {
      *id = static_cast<int>(existing);
      return SQLITE_ROW;  // "exists"
    }
    Statement insert(db_, "insert into _tags (name, url_name, lastmodified) values (?1, ?2, ?3)");
    insert.bind_text(1, record.name);
    insert.bind_text(2, record.url_name);
    insert.bind_int64(3, record.lastmodified);
    rc = insert.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    *id = static_cast<int>(sqlite3_last_insert_rowid(db_));
    return SQLITE_OK;
  });
}

int GalleryDb::update_tags(const std::string& mode, const std::vector<TagRecord>& tags) {
  static constexpr char kName[] = "update_tags";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    const bool edit = mode == "edit";
    // An unknown mode is turned away before the transaction starts, so the else branch further
    // down can only mean "duplicate".
    if (!edit && mode != "duplicate") return SQLITE_OK;
    if (tags.empty()) return SQLITE_OK;

    // Covers the whole list: a failure at a later tag returns without the commit and also undoes
    // the tags handled before it. A tag whose id does not parse is skipped instead, and the others
    // go on.
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    if (edit) {
      Statement update(db_, "update _tags set name = ?1 where id = ?2");
      for (const TagRecord& tag : tags) {
        int64_t id = 0;
        if (!parse_id(tag.id, &id)) continue;
        update.reset();
        update.bind_text(1, tag.name);
        update.bind_int64(2, id);
        int rc = update.run();
        if (rc != SQLITE_OK) return call.fail(rc);
      }
    } else {
      const int64_t now = static_cast<int64_t>(time(nullptr));
      for (const TagRecord& tag : tags) {
        int64_t source = 0;
        if (!parse_id(tag.id, &source)) continue;
        // The copy is the tag of that name, made when there is none.
        TagRecord copy;
        copy.name = tag.name;
        // These values count only if add_tag has to insert; a tag that already has the name keeps
        // its own url_name and lastmodified.
        copy.url_name = tag.name;
        copy.lastmodified = now;
        int target = 0;
        // SQLITE_ROW is as good as SQLITE_OK here, since both set target. Example: duplicating tag
        // 4 as "Lake" when tag 9 is called "lake" gives target 9, and the images of 4 are then
        // linked to 9 as well, while 4 keeps its links.
        int rc = add_tag(copy, &target);  // logs its own failure
        if (rc != SQLITE_OK && rc != SQLITE_ROW) return rc;
        if (target == source) continue;  // the name found the source itself
        // An image linked to both tags already has the new row, and the conflict clause passes
        // over it. The where clause also matters to the parser: without one, SQLite could read
        // "on" after a select as the start of a join condition.
        Statement links(db_,
                        "insert into _image_tag (image_id, tag_id)"
                        " select image_id, ?1 from _image_tag where tag_id = ?2"
                        " on conflict do nothing");
        links.bind_int64(1, target);
        links.bind_int64(2, source);
        rc = links.run();
        if (rc != SQLITE_OK) return report_sql_error("duplicate", db_, rc);
      }
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::delete_tags(const std::string& ids) {
  static constexpr char kName[] = "delete_tags";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList tags = parse_id_list(ids);
    if (tags.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    static const char* const kStatements[] = {
        "delete from _tags where id in (select value from json_each(?1))",
        "delete from _image_tag where tag_id in (select value from json_each(?1))",
    };
    // Both statements take the same list as ?1, so one loop can bind and run them. The shared
    // transaction keeps a deleted tag from leaving its links behind if the second one fails.
    for (const char* sql : kStatements) {
      Statement statement(db_, sql);
      statement.bind_id_list(1, tags);
      int rc = statement.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

// Example: target 5 with ids "3,5,7". Images of 3 and 7 gain a link to 5, with distinct giving one
// row for an image that has both; then the links and the tags 3 and 7 go. The "!= ?2" tests are
// what keep tag 5 and its links when the target is itself in the list.
int GalleryDb::merge_tags(const std::string& target, const std::string& ids) {
  static constexpr char kName[] = "merge_tags";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t into = 0;
    if (!parse_id(target, &into)) return SQLITE_MISMATCH;
    IdList tags = parse_id_list(ids);
    if (tags.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    // Link first, then unlink: an image never loses its tag in between, and a
    // link the target already has is kept once.
    static const char* const kStatements[] = {
        "insert into _image_tag (image_id, tag_id)"
        " select distinct image_id, ?2 from _image_tag"
        " where tag_id in (select value from json_each(?1)) on conflict do nothing",
        "delete from _image_tag where tag_id in (select value from json_each(?1)) and tag_id != ?2",
        "delete from _tags where id in (select value from json_each(?1)) and id != ?2",
    };
    // Each of the three statements uses both ?1 and ?2, which is why the loop can bind them
    // without looking at which one it runs.
    for (const char* sql : kStatements) {
      Statement statement(db_, sql);
      statement.bind_id_list(1, tags);
      statement.bind_int64(2, into);
      int rc = statement.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::get_tags(const std::string& ids, std::vector<TagRecord>* tags) {
  static constexpr char kName[] = "get_tags";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList selected = parse_id_list(ids);
    // Text without a single usable id must stop here: "" means every tag, but "abc" selects none.
    if (!ids.empty() && selected.empty()) return SQLITE_OK;

    // For chosen tags only their links are counted: the engine would count
    // those of every tag before joining.
    const char* const chosen = " where tag_id in (select value from json_each(?1))";
    std::string sql =
        "select a.id, a.name, a.url_name, a.lastmodified, b.nb from _tags a left join"
        " (select tag_id, count(*) nb from _image_tag";
    if (!ids.empty()) sql += chosen;
    sql += " group by tag_id) b on a.id = b.tag_id";
    // Narrowing the inner count is not enough, because the left join would still return the other
    // tags, without a count. ?1 now stands in two places and is bound once.
    if (!ids.empty()) sql += " where a.id in (select value from json_each(?1))";
    sql += " order by a.name";
    Statement query(db_, sql.c_str());
    if (!ids.empty()) query.bind_id_list(1, selected);
    int rc = read_all_rows(query, tags, [](const Statement& row) {
      TagRecord tag;
      tag.id = row.column_text(0);
      tag.name = row.column_text(1);
      tag.url_name = row.column_text(2);
      tag.lastmodified = row.column_int64(3);
      // A tag without images has no row in the count, so nb is NULL there and reads as 0.
      tag.nb = row.column_int(4);
      return tag;
    });
    return call.result(rc);
  });
}

int GalleryDb::add_caddie(const std::string& user, const std::string& ids) {
  static constexpr char kName[] = "add_caddie";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList images = parse_id_list(ids);
    if (images.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    // An image already in the caddie stays there once.
    Statement insert(db_,
                     "insert into _caddie (user_id, element_id) values (?1, ?2)"
                     " on conflict do nothing");
    for (int64_t image : images) {
      // The reset makes the one prepared insert ready for the next image; the user is bound again
      // along with it.
      insert.reset();
      insert.bind_text(1, user);
      insert.bind_int64(2, image);
      int rc = insert.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::clear_caddie(const std::string& user) {
  static constexpr char kName[] = "clear_caddie";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // A single statement is atomic in SQLite, so no transaction is needed. An empty caddie deletes
    // no rows and still gives SQLITE_OK.
    Statement statement(db_, "delete from _caddie where user_id = ?1");
    statement.bind_text(1, user);
    int rc = statement.run();
    return call.result(rc);
  });
}

int GalleryDb::get_caddies(const std::string& user, const std::string& image_id,
                           std::vector<StringPair>* pairs) {
  static constexpr char kName[] = "get_caddies";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    int64_t image = 0;
    if (!image_id.empty() && !parse_id(image_id, &image)) return SQLITE_MISMATCH;

    std::string sql = "select a.user_id, a.element_id from _caddie a where a.user_id = ?1";
    // ?2 exists only when an image was asked for, so this test and the one around its bind have to
    // stay the same.
    if (!image_id.empty()) sql += " and a.element_id = ?2";
    Statement query(db_, sql.c_str());
    query.bind_text(1, user);
    if (!image_id.empty()) query.bind_int64(2, image);
    int rc = read_all_rows(query, pairs, read_pair);
    return call.result(rc);
  });
}

int GalleryDb::add_favorites(const std::string& mode, const std::string& user,
                             const std::string& ids) {
  static constexpr char kName[] = "add_favorites";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    IdList images = parse_id_list(ids);
    if (images.empty()) return SQLITE_OK;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    // The comparison is exact, so "Add" or "" removes. Both texts take the user as ?1 and the
    // image as ?2, which lets the loop serve either. Adding a favorite twice or removing one that
    // is not there changes nothing and is no error.
    Statement statement(db_, mode == "add"
                                 ? "insert into _favorites (user_id, image_id) values (?1, ?2)"
                                   " on conflict do nothing"
                                 : "delete from _favorites where user_id = ?1 and image_id = ?2");
    for (int64_t image : images) {
      statement.reset();
      statement.bind_text(1, user);
      statement.bind_int64(2, image);
      int rc = statement.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

int GalleryDb::get_favorites(const std::string& user, std::vector<StringPair>* pairs) {
  static constexpr char kName[] = "get_favorites";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // No order is requested, so callers must not rely on the sequence of the pairs.
    Statement query(db_, "select a.user_id, a.image_id from _favorites a where a.user_id = ?1");
    query.bind_text(1, user);
    int rc = read_all_rows(query, pairs, read_pair);
    return call.result(rc);
  });
}

}  // namespace gallery
