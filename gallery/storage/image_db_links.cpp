// ImageDb: the tags, albums and authors of images.
#include <memory>
#include <utility>

#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/image_links.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

// The condition " and a.image_id in (list)" over the bound list ?1, for
// methods where an empty list text means every image.
constexpr char kListCondition[] = " and a.image_id in (select value from json_each(?1))";

// Whether a list argument selects anything: "" selects every image; a list
// text whose elements are all invalid selects none.
bool selects_some(const std::string& text, const IdList& ids) {
  // The raw text is tested as well as the parsed list, because an empty `ids` alone cannot tell
  // "every image" from "no valid id".
  return text.empty() || !ids.empty();
}

// Reads by position, so a statement read with it must select image id, tag id and tag name in that
// order.
ImageTagRow read_tag_row(const Statement& row) {
  ImageTagRow tag;
  tag.image_id = row.column_text(0);
  tag.tag_id = row.column_text(1);
  tag.tag_name = row.column_text(2);
  return tag;
}

// Appends the rows of `sql` (columns as read_tag_row reads them) for the
// images of the list text `ids`, narrowed by kListCondition unless `ids` is
// "" (every image). A failed read is logged and appends nothing.
void read_tag_rows(const SqlCall& call, std::string sql, const std::string& ids,
                   std::vector<ImageTagRow>* rows) {
  const IdList images = parse_id_list(ids);
  if (!selects_some(ids, images)) return;
  // The condition starts with " and" and names the alias `a`, so `sql` must already end inside a
  // where clause over a link table called `a`.
  if (!ids.empty()) sql += kListCondition;
  Statement query(call.db(), sql.c_str());
  // ?1 exists only when the condition was appended, so the bind repeats the same test.
  if (!ids.empty()) query.bind_id_list(1, images);
  if (read_all_rows(query, rows, read_tag_row) != SQLITE_OK) call.log();
}

}  // namespace

int ImageDb::get_image_authors(std::map<std::string, int>* authors) {
  static constexpr char kName[] = "get_image_authors";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    Statement query(db_,
                    "select a.author, count(*) from _images a where a.author is not null"
                    " group by a.author");
    // Rows are gathered here first, so a failed read leaves `authors` as it was.
    std::vector<std::pair<std::string, int>> rows;
    int rc = read_all_rows(query, &rows, [](const Statement& row) {
      return std::make_pair(row.column_text(0), static_cast<int>(row.column_int(1)));
    });
    if (rc != SQLITE_OK) return call.fail(0);
    for (auto& [author, count] : rows) {
      // The statement drops NULL authors but not empty ones, which are skipped here. An author
      // already in the map keeps its old count, since emplace does not overwrite.
      if (!author.empty()) authors->emplace(author, count);
    }
    return 0;
  });
}

int ImageDb::get_image_tags(const std::string& ids, std::vector<ImageTagRow>* rows) {
  static constexpr char kName[] = "get_image_tags";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    // The join leaves out links whose tag has no row in _tags, and "distinct" gives a repeated
    // link once.
    read_tag_rows(call,
                  "select distinct a.image_id, a.tag_id, b.name from _image_tag a, _tags b"
                  " where a.tag_id = b.id",
                  ids, rows);
    return 0;
  });
}

// Counts link rows, not different tags: two images that share one tag give 2. With "" the links of
// every image are counted.
int ImageDb::get_image_tags_count(const std::string& ids, int* count) {
  static constexpr char kName[] = "get_image_tags_count";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    const IdList images = parse_id_list(ids);
    if (!selects_some(ids, images)) {
      *count = 0;
      return 0;
    }
    std::string sql = "select count(*) from _image_tag a, _tags b where a.tag_id = b.id";
    if (!ids.empty()) sql += kListCondition;
    Statement query(db_, sql.c_str());
    if (!ids.empty()) query.bind_id_list(1, images);
    call.read_count(query, count);
    return 0;
  });
}

// Gives each tag once for the whole selection rather than once per image.
int ImageDb::get_menubar_tags(const std::string& ids, std::vector<ImageTagRow>* rows) {
  static constexpr char kName[] = "get_menubar_tags";
  // The tag links kept for the quick search, when they are current.
  const IdList images = parse_id_list(ids);
  // Both "" and a list without a valid id skip the index; read_tag_rows then tells them apart,
  // reading every image for the first and nothing for the second.
  if (!images.empty()) {
    // The shared pointer keeps this index alive until the call is done, even if another replaces
    // it meanwhile.
    if (const std::shared_ptr<const QuickSearchIndex> index = quick_search_.current(db_)) {
      index->menubar_tags(images, rows);
      return 0;
    }
  }
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    // The constant '' fills the image id column that read_tag_row expects; being equal in every
    // row, it lets "distinct" merge a tag that several images carry.
    read_tag_rows(call,
                  "select distinct '', a.tag_id, b.name from _image_tag a, _tags b"
                  " where a.tag_id = b.id",
                  ids, rows);
    return 0;
  });
}

int ImageDb::get_image_properties(const std::string& image_id, std::string* album_ids,
                                  std::string* tag_ids) {
  static constexpr char kName[] = "get_image_properties";
  *album_ids = ",";
  *tag_ids = ",";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    int64_t id = 0;
    // An invalid id leaves both results at ",", the same as an image without links.
    if (!parse_id(image_id, &id)) return 0;
    struct ListQuery {
      const char* sql;
      std::string* out;
    };
    const ListQuery lists[] = {
        {"select distinct category_id from _image_category where image_id = ?1", album_ids},
        {"select distinct tag_id from _image_tag where image_id = ?1", tag_ids},
    };
    for (const ListQuery& list : lists) {
      std::vector<std::string> values;
      // A failed read of one list leaves it at "," and still lets the other be read.
      if (!call.read_texts(list.sql, id, &values)) continue;
      // ",3,5,": a caller finds an id by looking for it between commas.
      for (const std::string& value : values) *list.out += value + ",";
    }
    return 0;
  });
}

// Replaces tags rather than adding to them: with `ids` "3,5" and the single link (3, 7), image 3
// keeps only tag 7 and image 5 keeps none.
int ImageDb::add_image_tags(const std::string& ids, const std::vector<StringPair>& links) {
  static constexpr char kName[] = "add_image_tags";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    const IdList images = parse_id_list(ids);
    // The delete and the inserts form one batch, and the commit is reached only when each of them
    // succeeded; otherwise images could lose their old tags without getting the new ones.
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    int rc;
    // Without a valid id nothing is untagged, but the links below are still inserted.
    if (!images.empty()) {
      Statement untag(db_,
                      "delete from _image_tag where image_id in (select value from json_each(?1))");
      untag.bind_id_list(1, images);
      rc = untag.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    for (const StringPair& link : links) {
      int64_t image = 0;
      int64_t tag = 0;
      // A pair with an invalid id is passed over and does not fail the batch. The image is not
      // checked against `ids`, so a link may name one whose old tags were kept.
      if (!parse_id(link.first, &image) || !parse_id(link.second, &tag)) continue;
      rc = insert_tag_link(db_, image, tag);
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    rc = batch.commit();
    return call.result(rc);
  });
}

// Gives the albums of all the listed images together, each album once. Unlike in get_image_tags,
// "" selects nothing here.
int ImageDb::get_image_gategories(const std::string& ids, std::vector<std::string>* album_ids) {
  static constexpr char kName[] = "get_image_gategories";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    const IdList images = parse_id_list(ids);
    if (images.empty()) return 0;  // an empty list names no image
    Statement query(db_,
                    "select distinct a.category_id from _image_category a"
                    " where a.image_id in (select value from json_each(?1))");
    query.bind_id_list(1, images);
    int rc =
        read_all_rows(query, album_ids, [](const Statement& row) { return row.column_text(0); });
    if (rc != SQLITE_OK) call.log();
    return 0;
  });
}

}  // namespace gallery
