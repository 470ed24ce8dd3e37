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
    const IdList tags = (action == Action::kAddTags || action == Action::kDelTags)
                            ? parse_tag_list(value)
                            : IdList();

    Transaction batch(db_);
    if (batch.status() != SQLITE_OK) return call.fail(batch.status());

    // Runs one statement per image with the image id as ?1 (and `second` as
    // ?2 when given).
    auto for_each_image = [&](const char* log_name, const char* sql, const int64_t* second) {
      Statement statement(db_, sql);
      for (int64_t image : images) {
        statement.reset();
        statement.bind_int64(1, image);
        if (second != nullptr) statement.bind_int64(2, *second);
        int rc = statement.run();
        if (rc != SQLITE_OK) return report_sql_error(log_name, db_, rc);
      }
      return SQLITE_OK;
    };
    // Runs one statement over the whole list, the list bound as ?1.
    auto for_list = [&](const char* log_name, const char* sql, const std::string* text) {
      if (images.empty()) return SQLITE_OK;
      Statement statement(db_, sql);
      statement.bind_id_list(1, images);
      if (text == nullptr) {
        statement.bind_null(2);
      } else {
        statement.bind_text(2, *text);
      }
      int rc = statement.run();
      if (rc != SQLITE_OK) return report_sql_error(log_name, db_, rc);
      return SQLITE_OK;
    };

    int rc = SQLITE_OK;
    bool rederive_covers = false;
    switch (action) {
      case Action::kDelete: {
        static const char* const kDeletes[] = {
            "delete from _image_category where image_id = ?1",
            "delete from _images where id = ?1",
            "delete from _caddie where element_id = ?1",
            "delete from _favorites where image_id = ?1",
            "delete from _image_tag where image_id = ?1",
        };
        for (const char* sql : kDeletes) {
          rc = for_each_image(kName, sql, nullptr);
          if (rc != SQLITE_OK) return rc;
        }
        rederive_covers = true;
        break;
      }
      case Action::kMove:
        rc = for_each_image("move", "delete from _image_category where image_id = ?1", nullptr);
        if (rc != SQLITE_OK) return rc;
        [[fallthrough]];
      case Action::kAssociate:
        for (int64_t image : images) {
          // Ranked by its id; an image already in the album keeps its link.
          rc = insert_album_link(db_, image, album, image);
          if (rc != SQLITE_OK) return call.fail(rc);
        }
        rederive_covers = true;
        break;
      case Action::kDissociate:
        rc = for_each_image("dissociate",
                            "delete from _image_category where image_id = ?1 and category_id = ?2",
                            &album);
        if (rc != SQLITE_OK) return rc;
        rederive_covers = true;
        break;
      case Action::kAddTags:
        for (int64_t image : images) {
          for (int64_t tag : tags) {
            rc = insert_tag_link(db_, image, tag);
            if (rc != SQLITE_OK) return call.fail(rc);
          }
        }
        break;
      case Action::kDelTags:
        for (int64_t tag : tags) {
          rc = for_each_image("del_tags",
                              "delete from _image_tag where image_id = ?1 and tag_id = ?2", &tag);
          if (rc != SQLITE_OK) return rc;
        }
        break;
      case Action::kAuthor:
        rc =
            for_list("author",
                     "update _images set author = ?2 where id in (select value from json_each(?1))",
                     value.empty() ? nullptr : &value);
        if (rc != SQLITE_OK) return rc;
        break;
      case Action::kTitle:
        rc = for_list("title",
                      "update _images set name = ?2 where id in (select value from json_each(?1))",
                      value.empty() ? nullptr : &value);
        if (rc != SQLITE_OK) return rc;
        break;
      case Action::kUrl:
        rc = for_list("url",
                      "update _images set representative_ext = ?2 where id in (select value from "
                      "json_each(?1))",
                      &value);
        if (rc != SQLITE_OK) return rc;
        break;
      case Action::kCoi: {
        // The value only says whether a cover exists; "0" is the stored marker.
        static const std::string kHasCover = "0";
        rc = for_list("coi",
                      "update _images set coi = ?2 where id in (select value from json_each(?1))",
                      value.empty() ? nullptr : &kHasCover);
        if (rc != SQLITE_OK) return rc;
        break;
      }
      case Action::kLevel:
        // The level column is not written: the action only repairs covers.
        rederive_covers = true;
        break;
      case Action::kNone: break;
    }
    if (rederive_covers) {
      rc = set_representative_picture_id(std::string());
      if (rc != SQLITE_OK) return rc;  // logged there
    }
    rc = batch.commit();
    return call.result(rc);
  });
}

}  // namespace gallery
