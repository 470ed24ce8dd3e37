// ImageDb: the batch actions of the administration pages (update_images).
#include <string_view>

#include "base/string_util.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/image_links.h"
#include "storage/sql_call.h"
#include "storage/statement.h"

namespace gallery {

namespace {

enum class Action {
  kNone,
  kDelete,
  kAssociate,
  kMove,
  kDissociate,
  kAddTags,
  kDelTags,
  kAuthor,
  kTitle,
  kLevel,
  kUrl,
  kCoi,
};

Action action_of(std::string_view name) {
  struct Entry {
    const char* name;
    Action action;
  };
  static const Entry kActions[] = {
      {"delete", Action::kDelete},    {"associate", Action::kAssociate},
      {"move", Action::kMove},        {"dissociate", Action::kDissociate},
      {"add_tags", Action::kAddTags}, {"del_tags", Action::kDelTags},
      {"author", Action::kAuthor},    {"title", Action::kTitle},
      {"level", Action::kLevel},      {"url", Action::kUrl},
      {"coi", Action::kCoi},
  };
  for (const Entry& entry : kActions) {
    if (name == entry.name) return entry.action;
  }
  return Action::kNone;
}

// Tag ids of a comma list whose elements may be framed by "~".
IdList parse_tag_list(const std::string& text) {
  IdList tags;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string element = text.substr(start, comma - start);
    trim_chars("~", &element);
    int64_t id = 0;
    if (parse_id(element, &id)) tags.push_back(id);
    start = comma + 1;
  }
  return tags;
}

bool needs_album(Action action) {
  return action == Action::kAssociate || action == Action::kMove || action == Action::kDissociate;
}

// Whether the action changes which albums hold an image, so that the
// albums' covers are derived again afterwards (the level action does only
// that).
bool changes_covers(Action action) {
  return action == Action::kDelete || needs_album(action) || action == Action::kLevel;
}

// Runs one statement per image with the image id as ?1 (and `second` as ?2
// when given); a failure is logged under `log_name`.
int for_each_image(sqlite3* db, const IdList& images, const char* log_name, const char* sql,
                   const int64_t* second) {
  Statement statement(db, sql);
  for (int64_t image : images) {
    statement.reset();
    statement.bind_int64(1, image);
    if (second != nullptr) statement.bind_int64(2, *second);
    int rc = statement.run();
    if (rc != SQLITE_OK) return report_sql_error(log_name, db, rc);
  }
  return SQLITE_OK;
}

// Runs one statement over the whole list, the list bound as ?1 and `text`
// (NULL when absent) as ?2.
int for_list(sqlite3* db, const IdList& images, const char* log_name, const char* sql,
             const std::string* text) {
  if (images.empty()) return SQLITE_OK;
  Statement statement(db, sql);
  statement.bind_id_list(1, images);
  if (text == nullptr) {
    statement.bind_null(2);
  } else {
    statement.bind_text(2, *text);
  }
  int rc = statement.run();
  if (rc != SQLITE_OK) return report_sql_error(log_name, db, rc);
  return SQLITE_OK;
}

// The images and every row that names them.
int delete_images(const SqlCall& call, const IdList& images, const char* log_name) {
  static const char* const kDeletes[] = {
      "delete from _image_category where image_id = ?1",
      "delete from _images where id = ?1",
      "delete from _caddie where element_id = ?1",
      "delete from _favorites where image_id = ?1",
      "delete from _image_tag where image_id = ?1",
  };
  for (const char* sql : kDeletes) {
    const int rc = for_each_image(call.db(), images, log_name, sql, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Links the images to the album; a move first takes them out of every
// album.
int link_to_album(const SqlCall& call, const IdList& images, int64_t album, bool move) {
  if (move) {
    const int rc = for_each_image(call.db(), images, "move",
                                  "delete from _image_category where image_id = ?1", nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  for (int64_t image : images) {
    // Ranked by its id; an image already in the album keeps its link.
    const int rc = insert_album_link(call.db(), image, album, image);
    if (rc != SQLITE_OK) return call.fail(rc);
  }
  return SQLITE_OK;
}

int add_tags(const SqlCall& call, const IdList& images, const IdList& tags) {
  for (int64_t image : images) {
    for (int64_t tag : tags) {
      const int rc = insert_tag_link(call.db(), image, tag);
      if (rc != SQLITE_OK) return call.fail(rc);
    }
  }
  return SQLITE_OK;
}

int remove_tags(const SqlCall& call, const IdList& images, const IdList& tags) {
  for (int64_t tag : tags) {
    const int rc =
        for_each_image(call.db(), images, "del_tags",
                       "delete from _image_tag where image_id = ?1 and tag_id = ?2", &tag);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// The author, title, URL or cover actions: one column of every image set
// from the value (NULL for an empty author or title, or without a cover).
int set_column(const SqlCall& call, const IdList& images, Action action, const std::string& value) {
  // The cover value only says whether a cover exists; "0" is the stored
  // marker.
  static const std::string kHasCover = "0";
  const std::string* text = value.empty() ? nullptr : &value;
  switch (action) {
    case Action::kAuthor:
      return for_list(
          call.db(), images, "author",
          "update _images set author = ?2 where id in (select value from json_each(?1))", text);
    case Action::kTitle:
      return for_list(call.db(), images, "title",
                      "update _images set name = ?2 where id in (select value from json_each(?1))",
                      text);
    case Action::kUrl:
      return for_list(call.db(), images, "url",
                      "update _images set representative_ext = ?2 where id in (select value from "
                      "json_each(?1))",
                      &value);
    case Action::kCoi:
      return for_list(call.db(), images, "coi",
                      "update _images set coi = ?2 where id in (select value from json_each(?1))",
                      value.empty() ? nullptr : &kHasCover);
    default: return SQLITE_OK;
  }
}

// The rows one action writes, inside the batch's transaction.
int run_action(const SqlCall& call, Action action, const IdList& images, int64_t album,
               const std::string& value, const char* log_name) {
  switch (action) {
    case Action::kDelete: return delete_images(call, images, log_name);
    case Action::kMove:
    case Action::kAssociate: return link_to_album(call, images, album, action == Action::kMove);
    case Action::kDissociate:
      return for_each_image(call.db(), images, "dissociate",
                            "delete from _image_category where image_id = ?1 and category_id = ?2",
                            &album);
    case Action::kAddTags: return add_tags(call, images, parse_tag_list(value));
    case Action::kDelTags: return remove_tags(call, images, parse_tag_list(value));
    case Action::kAuthor:
    case Action::kTitle:
    case Action::kUrl:
    case Action::kCoi: return set_column(call, images, action, value);
    case Action::kLevel:  // the level column is not written: the action only repairs covers
    case Action::kNone: return SQLITE_OK;
  }
  return SQLITE_OK;
}

}  // namespace

int ImageDb::update_images(const std::string& action_name, const std::string& ids,
                           const std::string& value) {
  static constexpr char kName[] = "update_images";
  const Action action = action_of(action_name);
  if (action == Action::kNone) return SQLITE_OK;
  return run_sql_call(kName, db_, SQLITE_MISUSE, [&](const SqlCall& call) {
    const IdList images = parse_id_list(ids);
    int64_t album = 0;
    if (needs_album(action) && !parse_id(value, &album)) return SQLITE_MISMATCH;

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());
    int rc = run_action(call, action, images, album, value, kName);
    if (rc != SQLITE_OK) return rc;  // logged where it failed
    if (changes_covers(action)) {
      rc = set_representative_picture_id(std::string());
      if (rc != SQLITE_OK) return rc;  // logged there
    }
    rc = batch.commit();
    return call.result(rc);
  });
}

}  // namespace gallery
