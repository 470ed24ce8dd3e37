#include "admin/batch/batch_ws_methods.h"

#include <algorithm>
#include <set>
#include <vector>

#include "admin/admin_state.h"
#include "admin/batch/batch_edits.h"
#include "admin/batch/batch_manager_state.h"
#include "admin/batch/batch_slider_reply.h"
#include "admin/catalog/known_albums.h"
#include "admin/media_helpers.h"
#include "base/string_util.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/page_helpers.h"
#include "platform/left_for_sweep.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/statement.h"

namespace gallery {
namespace {

std::string decoded_values(const std::string& key, const std::string& body) {
  std::string joined;
  collect_query_values(key, &joined, body);
  url_decode_form(&joined, 0);
  return joined;
}

// Deletes one album (and, with "delete_orphans", the images only it holds,
// with their files). True on success.
bool delete_album(const std::string& album_id, const std::string& mode) {
  std::vector<std::string> paths, covers;
  if (mode == "delete_orphans") image_db().get_files("", album_id, &paths, &covers);
  const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
  std::vector<CategoryRecord> rewrites;
  for (const CategoryRecord& album : albums) {
    std::vector<std::string> parts;
    split_string(",", true, "", &parts, album.uppercats);
    std::string path;
    for (const std::string& part : parts) {
      if (part == album_id) continue;
      if (!path.empty()) path += ",";
      path += part;
    }
    if (path != album.uppercats) {
      CategoryRecord copy = album;
      copy.uppercats = path;
      rewrites.push_back(copy);
    }
  }
  if (gallery_db().del_category(mode, album_id, rewrites) != 0) {
    // The outcome of a failed write is unknown: the images it would have
    // deleted may be gone after a restart, and their files with the sweep.
    if (mode == "delete_orphans") platform::note_files_left_for_sweep();
    return false;
  }
  if (mode == "delete_orphans") delete_media_files(paths, covers);
  return true;
}

// Deletes the images with their rows and files. True on success.
bool delete_images(const std::string& photos) {
  std::vector<std::string> paths, covers;
  image_db().get_files(photos, "", &paths, &covers);
  if (image_db().update_images("delete", photos, "") != 0) {
    platform::note_files_left_for_sweep();  // the outcome of a failed write is unknown
    return false;
  }
  delete_media_files(paths, covers);
  return true;
}

// Every id of the comma list `photos` names a stored image.
bool names_images(const std::string& photos) {
  const IdList wanted = parse_id_list(photos);
  std::vector<ImageRecord> found;
  image_db().get_images_by_ids(photos, &found);
  std::set<std::string> stored;
  for (const ImageRecord& image : found) stored.insert(image.id);
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](int64_t id) { return stored.count(std::to_string(id)) == 1; });
}

}  // namespace

bool answer_batch_ws_post(const std::string& method, const PageRequest& request, PageReply* reply) {
  static const char* const kMethods[] = {
      "batch.delete",   "batch.associate", "batch.move",  "batch.dissociate",    "batch.add_tags",
      "batch.del_tags", "batch.author",    "batch.title", "batch.add_to_caddie",
  };
  bool known = false;
  for (const char* name : kMethods) known = known || method == name;
  if (!known) return false;
  reply->content_type = kPlainTextType;
  const std::string& body = request.body;
  // Only decimal ids go on; an empty list never reaches the storage, where
  // it would mean "every orphan".
  std::string posted = query_value("photos=", body);
  url_decode_form(&posted, 0);  // a page's form encodes the commas
  const std::string photos = join_ids(parse_id_list(posted));
  GalleryState& state = gallery_state();
  // The caches of content follow a change of these photos in place; the
  // deletion of an album (links of photos not named) is not followed.
  ContentEdit edit;
  edit.name_images(parse_id_list(photos));

  if (method == "batch.delete") {
    const std::string album = query_value("category_id=", body);
    bool done = true;
    if (!album.empty()) {
      done = delete_album(album, query_value("photo_deletion_mode=", body));
    } else if (!photos.empty()) {
      done = delete_images(photos);
      if (done) edit.finish();
    }
    if (!done) {
      reply->body = "fail";
      return true;
    }
    reset_listing_session();
    reply->body = "ok";
    return true;
  }

  reply->body = "ok";
  if (photos.empty()) return true;
  // The edits below reply "ok" whatever the write did (the page then reloads
  // its listing from the database); the database layer logs a failure.
  ImageDb& images = image_db();
  bool rolled_back = false;
  if (method == "batch.associate" || method == "batch.move" || method == "batch.dissociate") {
    const std::string album =
        query_value(method == "batch.dissociate" ? "dissociate=" : "associate=", body);
    // Links are written only to albums that exist, and new links only for
    // photos that exist (the photo form's rule): a row naming nothing would
    // put every count wrong.
    const bool links = method != "batch.dissociate" && !album.empty();
    if (links && (!names_album(album) || (method == "batch.associate" && !names_images(photos)))) {
      reply->body = "fail";
      return true;
    }
    if (!album.empty()) (void)images.update_images(method.substr(6), photos, album);
  } else if (method == "batch.add_tags") {
    // The new tags and their links are one change: none of it, or all.
    Transaction change(images.handle());
    std::string tag_ids;
    int rc = change.status();
    if (rc == SQLITE_OK) rc = tag_names_to_ids(decoded_values("add_tags=", body), &tag_ids);
    if (rc == SQLITE_OK && !tag_ids.empty()) rc = images.update_images("add_tags", photos, tag_ids);
    if (rc == SQLITE_OK) rc = change.commit();  // a failure is rolled back and logged
    rolled_back = rc != SQLITE_OK;
  } else if (method == "batch.del_tags") {
    const std::string tags = decoded_values("del_tags=", body);
    if (!tags.empty()) (void)images.update_images("del_tags", photos, tags);
  } else if (method == "batch.author" || method == "batch.title") {
    const std::string field = method.substr(6);
    const std::string text = clean_posted_name(query_value(field + "=", body));
    if (query_value("remove_" + field + "=", body) == "on") {
      (void)images.update_images(field, photos, "");
    } else if (!text.empty()) {
      (void)images.update_images(field, photos, text);
    }
  } else if (method == "batch.add_to_caddie") {
    (void)gallery_db().add_caddie(state.user, photos);
  }
  // Rolled back only after this: the caches stay stale.
  if (!rolled_back) edit.finish();
  recheck_listing_session();
  return true;
}

void answer_batch_slider(const PageRequest& request, PageReply* reply) {
  (void)request;
  render_batch_slider_json(batch_manager_state(), &reply->body);
  reply->content_type = kPlainTextType;
}

}  // namespace gallery

namespace gallery {

void ws_batch_delete(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.delete", r, p);
}
void ws_batch_associate(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.associate", r, p);
}
void ws_batch_move(const PageRequest& r, PageReply* p) { answer_batch_ws_post("batch.move", r, p); }
void ws_batch_dissociate(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.dissociate", r, p);
}
void ws_batch_add_tags(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.add_tags", r, p);
}
void ws_batch_del_tags(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.del_tags", r, p);
}
void ws_batch_author(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.author", r, p);
}
void ws_batch_title(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.title", r, p);
}
void ws_batch_add_to_caddie(const PageRequest& r, PageReply* p) {
  answer_batch_ws_post("batch.add_to_caddie", r, p);
}

}  // namespace gallery
