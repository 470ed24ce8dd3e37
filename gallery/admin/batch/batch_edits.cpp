#include "admin/batch/batch_edits.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "admin/admin_state.h"
#include "admin/batch/batch_manager_page.h"
#include "admin/batch/batch_manager_state.h"
#include "admin/catalog/known_albums.h"
#include "admin/media_helpers.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/records.h"
#include "storage/statement.h"

namespace gallery {
namespace {

// Form text as typed: decoded, never escaped before it is stored.
std::string decoded(std::string text) {
  url_decode_form(&text, 0);
  return text;
}

std::string all_values(const std::string& key, const std::string& text) {
  std::string joined;
  collect_query_values(key, &joined, text);
  return joined;
}

// The album look-up of the action form answers afresh on a page shown anew.
void forget_associated_albums() { admin_pages().last_associated_albums.clear(); }

// The batch manager page in its current state, as the reply.
int reply_batch_manager_page(PageRequest request, PageReply* reply) {
  reply->body.clear();
  render_batch_manager_page(&batch_manager_state(), std::move(request), std::string(),
                            &reply->body);
  translate_marks(&reply->body);
  reply->content_type = "text/html";
  return 0;
}

}  // namespace

// A name or author: decoded, stripped of the characters names may not hold,
// trimmed of blanks.
std::string clean_posted_name(std::string text) {
  url_decode_form(&text, 0);
  strip_name_chars(&text);
  trim_chars(" ", &text);
  return text;
}

// The listings of the index page are built again after a change.
void reset_listing_session() { admin_pages().request_index_reset(); }

void recheck_listing_session() { admin_pages().request_index_recheck(); }

int save_photo_form(PageRequest request, PageReply* reply) {
  reply->content_type = "text/html";
  const std::string id = query_value("photo=", request.query);
  const std::string& body = request.body;
  PhotoEditRecord before;
  PhotoEditRecord_clear(&before);
  image_db().get_photo(id, &before);

  PhotoEditRecord after;
  PhotoEditRecord_clear(&after);
  after.id = id;
  after.name = decoded(query_value("name=", body));
  after.author = decoded(query_value("author=", body));
  after.comment = decoded(query_value("description=", body));
  after.album_ids = all_values("associate=", body);
  after.represented_album_ids = all_values("categories=", body);
  // Links are written only for a photo that exists, to albums that exist.
  if (before.path.empty() || !names_albums(after.album_ids) ||
      !names_albums(after.represented_album_ids)) {
    sql_error_list(&reply->body, SQLITE_CONSTRAINT);
    return 0;
  }
  // The caches of content follow the photo's change in place.
  ContentEdit edit;
  int64_t photo = 0;
  if (parse_id(id, &photo)) edit.name_images({photo});
  // The new tags and the photo's links are one change: none of it, or all.
  Transaction change(image_db().handle());
  int rc = change.status();
  if (rc == SQLITE_OK) rc = tag_names_to_ids(decoded(all_values("tags=", body)), &after.tag_ids);
  if (rc == SQLITE_OK) rc = image_db().save_photo(after);
  if (rc == SQLITE_OK) rc = change.commit();
  // A change that failed is rolled back after this: the caches stay stale.
  if (rc == SQLITE_OK) edit.finish();
  if (rc != 0) {
    sql_error_list(&reply->body, rc);
    return 0;
  }
  if (after.album_ids != before.album_ids ||
      after.represented_album_ids != before.represented_album_ids || after.name != before.name ||
      after.tag_ids != before.tag_ids)
    recheck_listing_session();
  reply->body = "ok";
  return 0;
}

void save_unit_fields(const PageRequest& request) {
  const std::string& body = request.body;
  const int64_t start = leading_int64(query_value("start=", request.query));
  int64_t display = leading_int64(query_value("display=", request.query));
  if (display == 0) display = 5;
  std::vector<std::string> ids;
  split_string(",", true, "", &ids, decoded(query_value("element_ids=", body)));

  std::vector<ImageRecord> records;
  std::vector<StringPair> links;
  std::string id_list;
  // The new tags, the texts and the links are one change: none of it, or all.
  Transaction change(image_db().handle());
  int rc = change.status();
  for (int64_t p = 0; p < static_cast<int64_t>(ids.size()) && rc == SQLITE_OK; ++p) {
    if (p < start || p >= start + display) continue;
    const std::string& id = ids[static_cast<size_t>(p)];
    std::string name;
    // A form that does not carry this image's fields leaves it as it is.
    if (get_query_param("name-" + id + "=", &name, body, 0) < 0) continue;
    ImageRecord record = ImageRecord_init();
    record.id = id;
    record.name = clean_posted_name(name);
    std::string text;
    record.author = clean_posted_name(query_param_indexed(&text, body, "author", id));
    record.comment = decoded(query_param_indexed(&text, body, "description", id));
    records.push_back(record);
    id_list += id + ",";
    const std::string tags = all_values("tags-" + id + "=", body);
    if (!tags.empty()) {
      std::string tag_ids;
      rc = tag_names_to_ids(decoded(tags), &tag_ids);
      std::vector<std::string> split;
      split_string(",", true, "", &split, tag_ids);
      for (const std::string& tag : split) links.push_back(StringPair{id, tag});
    }
  }
  // The page is drawn again from the database after this, so it shows what
  // was stored; the database layer logs a failure.
  if (rc == SQLITE_OK && !records.empty()) rc = image_db().update_images_texts(records);
  trim_right_chars(",", &id_list);
  if (rc == SQLITE_OK) rc = image_db().add_image_tags(id_list, links);
  if (rc == SQLITE_OK) (void)change.commit();  // a failure is rolled back and logged
}

int post_batch_manager(PageRequest request, PageReply* reply) {
  if (batch_mode(request) == "unit") save_unit_fields(request);
  forget_associated_albums();
  GalleryState& state = gallery_state();
  state.clear_category_cache();
  state.clear_tag_caches();
  reset_listing_session();
  return reply_batch_manager_page(std::move(request), reply);
}

int show_batch_manager(PageRequest request, PageReply* reply) {
  forget_associated_albums();
  return reply_batch_manager_page(std::move(request), reply);
}

bool post_batch_manager_action(AdminPost* post, PageReply* reply) {
  post_batch_manager(std::move(post->request), reply);
  return true;
}

bool post_photo_action(AdminPost* post, PageReply* reply) {
  save_photo_form(std::move(post->request), reply);
  return true;
}

}  // namespace gallery
