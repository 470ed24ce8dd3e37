/*
 * Serves two calls of the folder import: one sets the level of the named images to 1 and returns
 * album counts, the other compares an album's folder with the images already stored. Both take ids
 * from the query text, read albums from the gallery state's cached categories and write results
 * through the shared JSON envelope. The first finishes its content edit before it reads the
 * albums, and that order must stay so that the list is taken after the change.
 */
#include "admin/ws/ws_uploads.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin_state.h"
#include "admin/import/folder_scan.h"
#include "admin/import/media_actions.h"
#include "admin/import/media_import.h"
#include "base/json_reply.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {

void ws_upload_complete(const PageRequest& request, PageReply* reply) {
  admin_pages().request_index_reset();

  std::string album_ids;
  std::string image_ids;
  get_query_param("id=", &album_ids, request.query, 0);
  get_query_param("ids=", &image_ids, request.query, 0);
  {
    // The caches of content follow the images' new level in place.
    ContentEdit edit;
    edit.name_images(parse_id_list(image_ids));
    // The reply lists the albums either way; the database layer logs a failure.
    (void)media_actions().update_images_locked("level", image_ids, "1");
    edit.finish();
  }

  // The albums named, as get_categories(album_ids) lists them: from the
  // album cache, in its order.
  std::vector<CategoryRecord> albums;
  const IdList named = parse_id_list(album_ids);
  // An empty id= selects every cached album. A text that is not empty but yields no id selects
  // none: the loop is skipped and the reply carries an empty array.
  if (album_ids.empty() || !named.empty())
    for (CategoryRecord& album : gallery_state().cached_categories()) {
      int64_t id = 0;
      if (album_ids.empty() ||
          (parse_id(album.id, &id) && std::find(named.begin(), named.end(), id) != named.end()))
        albums.push_back(std::move(album));
    }
  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_array();
    for (const CategoryRecord& album : albums) {
      json->start_object();
      json->member("cat_id", album.id);
      json->member("nb_photos", std::to_string(album.image_count));
      json->member("label", album.name);
      json->end_object();
    }
    json->end_array();
  });
}

void ws_upload_pending(const PageRequest& request, PageReply* reply) {
  std::string album_id;
  get_query_param("id=", &album_id, request.query, 0);
  std::string folder;
  bool found = false;
  for (const CategoryRecord& album : gallery_state().cached_categories()) {
    // Ids are compared as text, so "07" does not find an album whose id is "7".
    if (album.id != album_id) continue;
    folder = album.dir;
    found = true;
    break;
  }
  // No album, or one made by hand: there is no folder to look into.
  if (!found || folder.empty()) {
    reply->body = json_stat_reply("error");
    return;
  }

  std::string label = snippet("dir_files");
  translate_marks(&label);

  std::vector<StringPair> pairs;
  image_db().get_image_md5(folder, &pairs);
  // Held as a set so that each folder entry below costs one lookup, however many images are
  // stored.
  std::set<std::pair<std::string, std::string>> stored;
  for (const StringPair& pair : pairs) stored.emplace(pair.first, pair.second);

  std::vector<ImportEntry> entries;
  collect_folder_import_entries(album_id, folder, &entries);
  int imported = 0;
  for (const ImportEntry& entry : entries) {
    std::string key;
    if (!local_file_import_key(entry.third, &key)) continue;  // counts as pending
    // Both halves must match: an entry whose first field is stored with a different key stays
    // pending.
    if (stored.count({entry.first, key})) ++imported;
  }
  const int total = static_cast<int>(entries.size());
  // With 10 entries of which 7 are stored, pending is 3 and "state" is "3"; with all 10 stored, or
  // an empty folder, pending is 0 and "state" is "ok".
  const int pending = total > imported ? total - imported : 0;

  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->member("id", album_id);
    json->member("uploaded", std::to_string(imported) + label);
    json->member("pending", std::to_string(pending) + label);
    json->member("state", pending == 0 ? std::string("ok") : std::to_string(pending));
    json->member("sizes", std::to_string(pending));
    json->end_object();
  });
}

}  // namespace gallery
