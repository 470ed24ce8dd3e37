// ImageDb: re-dating after a time-zone change, images in no album, album
// covers, and the readers that turn id lists into image records.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "base/string_util.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/row_reader.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

constexpr char kOrphanCondition[] = " not in (select b.image_id from _image_category b)";

ImageRecord read_image(const Statement& row) {
  ImageRecord record;
  read_image_row(row.get(), &record);
  return record;
}

// Whether `name` is a path below the gallery's data folder as stored:
// "/" followed by non-empty components, none of them "." or "..", and no
// backslash or NUL that a file service could read as another separator.
bool is_data_tree_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  size_t start = 1;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view component = name.substr(start, slash - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The cover file of an image row, or "" when the row names none that lies
// in the gallery's cover tree ("/_data/...").
std::string cover_path_of(const std::string& coi, const std::string& path) {
  std::string cover;
  if (coi == "0") {
    // The cover beside the thumbnails: the stored path under "_data".
    if (!starts_with(path, "/_upload/")) return std::string();
    cover = path + "_coi.png";
    replace_first("_upload", "_data", &cover);
  } else {
    cover = coi;  // a cover URL stored by the cover editor
  }
  if (!starts_with(cover, "/_data/") || !is_data_tree_name(cover)) return std::string();
  return cover;
}

}  // namespace

int ImageDb::update_images_byzone(int bias) {
  static constexpr char kName[] = "update_images_byzone";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // One batch: the new bias is stored only together with the re-dated days,
    // so that a failure is retried at the next switch.
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    bool stored = false;
    {
      Statement query(db_, "select value from _config where param = 'time_zone_bias'");
      int rc;
      std::string value;
      while ((rc = query.step()) == SQLITE_ROW) value = query.column_text(0);
      stored = rc == SQLITE_DONE && !value.empty();
    }
    std::string bias_text;
    int_to_string(&bias_text, bias);
    Statement write(db_, stored
                             ? "update _config set value = ?1 where param = 'time_zone_bias'"
                             : "insert into _config (param, value) values ('time_zone_bias', ?1)");
    write.bind_text(1, bias_text);
    int rc = write.run();
    if (rc != SQLITE_OK) return call.fail(rc);

    Statement redate(
        db_,
        "update _images set"
        " date_metadata_update ="
        " CAST(strftime('%s', date(date_available, 'unixepoch', 'localtime')) AS INTEGER),"
        " date_creation_day ="
        " CAST(strftime('%s', date(date_creation, 'unixepoch', 'localtime')) AS INTEGER)");
    rc = redate.run();
    if (rc != SQLITE_OK) return call.fail(rc);
    rc = batch.commit();
    return call.result(rc);
  });
}

int ImageDb::get_files(const std::string& ids, const std::string& album_id,
                       std::vector<std::string>* paths, std::vector<std::string>* cover_paths) {
  static constexpr char kName[] = "get_files";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    std::string sql;
    IdList images;
    int64_t album = 0;
    if (!ids.empty()) {
      // A list that names no image selects nothing (never the orphans).
      images = parse_id_list(ids);
      if (images.empty()) return 0;
      sql = "select coi, path from _images where id in (select value from json_each(?1))";
    } else if (!album_id.empty()) {
      if (!parse_id(album_id, &album)) return 0;
      // The images that would be left in no album.
      sql =
          "select coi, path from _images where id in (select image_id from _image_category"
          " where category_id = ?1) AND id IN (SELECT image_id FROM _image_category"
          " GROUP BY image_id HAVING count(*) = 1)";
    } else {
      sql = std::string("select coi, path from _images where id") + kOrphanCondition;
    }
    Statement query(db_, sql.c_str());
    if (!images.empty()) {
      query.bind_id_list(1, images);
    } else if (!album_id.empty()) {
      query.bind_int64(1, album);
    }
    std::vector<StringPair> rows;  // (coi, path)
    int rc = read_all_rows(query, &rows, [](const Statement& row) {
      return StringPair{row.column_text(0), row.column_text(1)};
    });
    if (rc != SQLITE_OK) return call.fail(0);
    for (const StringPair& row : rows) {
      paths->push_back(row.second);
      if (row.first.empty()) continue;
      std::string cover = cover_path_of(row.first, row.second);
      if (!cover.empty()) cover_paths->push_back(cover);
    }
    return 0;
  });
}

int ImageDb::get_every_file(std::vector<std::string>* paths,
                            std::vector<std::string>* cover_paths) {
  static constexpr char kName[] = "get_every_file";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_, "select coi, path from _images");
    std::vector<StringPair> rows;  // (coi, path)
    const int rc = read_all_rows(query, &rows, [](const Statement& row) {
      return StringPair{row.column_text(0), row.column_text(1)};
    });
    if (rc != SQLITE_OK) return call.fail(rc);
    for (const StringPair& row : rows) {
      paths->push_back(row.second);
      std::string cover = cover_path_of(row.first, row.second);
      if (!cover.empty()) cover_paths->push_back(cover);
    }
    return call.result(SQLITE_OK);
  });
}

int ImageDb::count_images_at_path(const std::string& file_key, const std::string& path,
                                  int* count) {
  static constexpr char kName[] = "count_images_at_path";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Statement query(db_, "select count(*) from _images where md5sum = ?1 and path = ?2");
    query.bind_text(1, file_key);
    query.bind_text(2, path);
    const int rc = query.step();
    if (rc != SQLITE_ROW) return call.fail(rc);
    *count = query.column_int(0);
    return call.result(SQLITE_OK);
  });
}

int ImageDb::delete_orphans() {
  static constexpr char kName[] = "delete_orphans";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    static const char* const kDeletes[] = {
        "delete from _caddie where element_id",
        "delete from _favorites where image_id",
        "delete from _image_tag where image_id",
        "delete from _images where id",
    };
    for (const char* start : kDeletes) {
      Statement del(db_, (std::string(start) + kOrphanCondition).c_str());
      int rc = del.run();
      if (rc != SQLITE_OK) return call.fail(rc);
    }
    int rc = batch.commit();
    return call.result(rc);
  });
}

namespace {

// A set of image ids asked for membership many times: a bitmap over their
// range when they lie close together (as ids given out one after another
// do), else the sorted ids. Each id can be marked once.
class ImageIdSet {
 public:
  explicit ImageIdSet(std::vector<int64_t> ids) : sorted_(std::move(ids)) {
    if (sorted_.empty()) return;
    const auto [low, high] = std::minmax_element(sorted_.begin(), sorted_.end());
    const uint64_t span = static_cast<uint64_t>(*high) - static_cast<uint64_t>(*low);
    if (span / 64 <= sorted_.size()) {
      low_ = *low;
      bits_.assign(span / 64 + 1, 0);
      for (int64_t id : sorted_) {
        const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(low_);
        bits_[at / 64] |= uint64_t{1} << (at % 64);
      }
      sorted_.clear();
    } else {
      std::sort(sorted_.begin(), sorted_.end());
    }
  }

  // Marks `id`: true when it is in the set and was not marked before.
  bool mark(int64_t id) {
    if (bits_.empty()) {
      const auto found = std::lower_bound(sorted_.begin(), sorted_.end(), id);
      if (found == sorted_.end() || *found != id) return false;
      if (marked_.empty()) marked_.assign(sorted_.size(), 0);
      const size_t at = static_cast<size_t>(found - sorted_.begin());
      if (marked_[at] != 0) return false;
      marked_[at] = 1;
      return true;
    }
    if (id < low_) return false;
    const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(low_);
    if (at / 64 >= bits_.size()) return false;
    const uint64_t bit = uint64_t{1} << (at % 64);
    if ((bits_[at / 64] & bit) == 0) return false;
    if (marked_.empty()) marked_.assign(bits_.size(), 0);
    if ((marked_[at / 64] & bit) != 0) return false;
    marked_[at / 64] |= bit;
    return true;
  }

 private:
  std::vector<int64_t> sorted_;
  std::vector<uint64_t> bits_;
  std::vector<uint64_t> marked_;  // beside bits_ (a word per 64) or sorted_ (one each)
  int64_t low_ = 0;
};

// The number of images and of those that some link names: the image ids
// (from the smallest index of the images) against the linked ids (from the
// album index, which the album list has just read, each image marked once).
// Two reads of index pages, where a probe of the links per image, or a list
// of every link for "not in", cost more than reading every image row. False
// on a failed read, which `call` (when set) logs.
bool count_linked_images(sqlite3* db, const SqlCall* call, int* images, int* linked) {
  // Logged while the failed statement lives: finalising replaces the text.
  auto failed = [call] {
    if (call != nullptr) call->log();
    return false;
  };
  std::vector<int64_t> ids;
  Statement all(db, "select id from _images");
  int rc;
  while ((rc = all.step()) == SQLITE_ROW) ids.push_back(all.column_int64(0));
  if (rc != SQLITE_DONE) return failed();
  *images = static_cast<int>(ids.size());
  ImageIdSet known(std::move(ids));
  // A database without the album index (a read-only copy never given it)
  // reads the link index instead.
  Statement by_album(db,
                     "select image_id from _image_category indexed by _image_category_album_image"
                     " where typeof(image_id) = 'integer'");
  Statement by_image(by_album.get() != nullptr ? nullptr : db,
                     "select image_id from _image_category where typeof(image_id) = 'integer'");
  Statement& links = by_album.get() != nullptr ? by_album : by_image;
  int found = 0;
  while ((rc = links.step()) == SQLITE_ROW) found += known.mark(links.column_int64(0));
  if (rc != SQLITE_DONE) return failed();
  *linked = found;
  return true;
}

}  // namespace

int ImageDb::get_nb_cat_images(int* count) {
  static constexpr char kName[] = "get_nb_cat_images";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    int images = 0;
    int linked = 0;
    if (count_linked_images(db_, &call, &images, &linked)) *count = linked;
    return 0;
  });
}

int ImageDb::count_orphan_images(int* count) {
  *count = 0;
  if (db_ == nullptr) return 0;
  // The admin menu shows it on every page: after a switch back to a
  // gallery nothing wrote to, the count still holds.
  const std::string database = database_file_identity(db_);
  const auto kept = orphan_counts_.find(database);
  if (kept != orphan_counts_.end() && !database.empty() && kept->second.stamp.fresh(db_)) {
    *count = kept->second.count;
    return 0;
  }
  ContentStamp stamp;
  stamp.mark();
  // "id not in (select image_id ...)" is never true once a link names no
  // image (NULL): then no image is an orphan.
  Statement unnamed(db_, "select 1 from _image_category where image_id is null limit 1");
  const int rc = unnamed.step();
  int images = 0;
  int linked = 0;
  if (rc == SQLITE_ROW) {
    *count = 0;
  } else if (rc == SQLITE_DONE && count_linked_images(db_, nullptr, &images, &linked)) {
    *count = images - linked;
  } else {
    return 0;  // a failure: read again next time
  }
  if (!database.empty()) orphan_counts_[database] = OrphanCount{stamp, *count};
  return 0;
}

int ImageDb::set_representative_picture_id(const std::string& image_id) {
  static constexpr char kName[] = "set_representative_picture_id";
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    // The album's smallest linked image, NULL when it has none.
    static constexpr char kSmallest[] =
        "update _categories set representative_picture_id = (select min(image_id)"
        " from _image_category a left join _images b on a.image_id = b.id"
        " where category_id = _categories.id)";
    int64_t id = 0;
    std::string sql = kSmallest;
    if (image_id.empty()) {
      // The albums whose cover is not one of their images: one probe of the
      // (image_id, category_id) index per album, not a read of its links.
      // An album that also links a NULL image keeps a cover found in none
      // of its links, as "not in" over a set holding NULL does.
      sql +=
          " where representative_picture_id is null or (not exists (select 1 from"
          " _image_category a where a.image_id = _categories.representative_picture_id"
          " and a.category_id = _categories.id) and not exists (select 1 from"
          " _image_category a where a.category_id = _categories.id and a.image_id is null))";
    } else if (parse_id(image_id, &id)) {
      sql += " where representative_picture_id = ?1";
    } else {
      return SQLITE_MISMATCH;
    }
    Statement update(db_, sql.c_str());
    if (!image_id.empty()) update.bind_int64(1, id);
    int rc = update.run();
    return call.result(rc);
  });
}

namespace {

// Reads the images of the id list, keyed by id. False when the query failed.
bool read_images_by_id(sqlite3* db, const IdList& ids,
                       std::unordered_map<int64_t, ImageRecord>* by_id) {
  // "a.id in (...)" gives each row once, however often an id is listed: no
  // "distinct", whose sort of every selected column costs more than the read.
  Statement query(db, (std::string("select ") + kImageSelectList +
                       "from _images a where a.id in (select value from json_each(?1))")
                          .c_str());
  query.bind_id_list(1, ids);
  std::vector<ImageRecord> rows;
  rows.reserve(ids.size());
  if (read_all_rows(query, &rows, read_image) != SQLITE_OK) return false;
  for (ImageRecord& row : rows) {
    int64_t id = 0;
    if (parse_id(row.id, &id)) by_id->emplace(id, std::move(row));
  }
  return true;
}

// Appends the records of `order` (repeats kept, ids without a row skipped).
void append_in_order(const IdList& order, const std::unordered_map<int64_t, ImageRecord>& by_id,
                     std::vector<ImageRecord>* images) {
  for (int64_t id : order) {
    auto it = by_id.find(id);
    if (it != by_id.end()) images->push_back(it->second);
  }
}

}  // namespace

int ImageDb::get_images_by_ids(const std::string& ids, std::vector<ImageRecord>* images) {
  static constexpr char kName[] = "get_images_by_ids";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    const IdList list = parse_id_list(ids);
    if (list.empty()) return 0;
    std::unordered_map<int64_t, ImageRecord> by_id;
    if (!read_images_by_id(db_, list, &by_id)) return call.fail(0);
    append_in_order(list, by_id, images);
    return 0;
  });
}

int ImageDb::get_images_all_ids(const std::string& ids, const std::vector<std::string>& order,
                                std::vector<ImageRecord>* images) {
  static constexpr char kName[] = "get_images_all_ids";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    const IdList list = parse_id_list(ids);
    if (list.empty()) return 0;
    std::unordered_map<int64_t, ImageRecord> by_id;
    if (!read_images_by_id(db_, list, &by_id)) return call.fail(0);
    IdList ordered;
    for (const std::string& text : order) {
      int64_t id = 0;
      if (parse_id(text, &id)) ordered.push_back(id);
    }
    append_in_order(ordered, by_id, images);
    return 0;
  });
}

int ImageDb::get_images_by_cats(const std::string& album_id, int offset,
                                std::vector<ImageRecord>* images) {
  static constexpr char kName[] = "get_images_by_cats";
  return run_sql_call(kName, db_, 0, [&](const SqlCall& call) {
    int64_t album = 0;
    if (!parse_id(album_id, &album)) return 0;
    Statement query(db_, (std::string("select distinct ") + kImageSelectList +
                          "from _images a, _image_category b where a.id = b.image_id"
                          " and b.category_id = ?1 order by b.rank asc limit ?2, 20")
                             .c_str());
    query.bind_int64(1, album);
    query.bind_int64(2, offset < 0 ? 0 : offset);
    int rc = read_all_rows(query, images, read_image);
    if (rc != SQLITE_OK) call.log();
    return 0;
  });
}

}  // namespace gallery
