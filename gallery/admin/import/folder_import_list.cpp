#include "admin/import/folder_import_list.h"

#include <ctime>
#include <string>
#include <vector>

#include "admin/import/folder_scan.h"
#include "admin/import/media_import.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "platform/usable_cores.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kNotUtf8Folder[] = "{'The folder name is not valid UTF-8'|@translate}";

struct Skipped {
  std::string folder;
  std::string message;
};

std::string message(const char* id) {
  std::string text;
  language_store().get_snippet(id, &text);
  translate_marks(&text);
  return text;
}

bool album_exists(int64_t id) {
  std::vector<CategoryRecord> found;
  gallery_db().get_categories(std::to_string(id), &found);
  return !found.empty();
}

// The album of one posted folder: the posted one, which must exist, or a new
// top-level album. "" (with *skipped filled) when there is none.
std::string folder_album(const std::string& posted_id, const std::string& folder,
                         std::vector<Skipped>* skipped) {
  if (!posted_id.empty() && posted_id != "0" && posted_id != "undefined") {
    int64_t id = 0;
    if (parse_id(posted_id, &id) && album_exists(id)) return std::to_string(id);
    skipped->push_back({folder, message("folder_no_album")});
    return "";
  }
  // A folder imported before goes on into its album: a second album of the
  // same folder would hold a copy of every file.
  CategoryRecord before;
  if (album_of_folder(folder, &before)) return before.id;
  CategoryRecord album = CategoryRecord_init();
  album.name = folder_album_name(folder);
  strip_name_chars(&album.name);
  trim_chars(" ", &album.name);
  album.id_uppercat = "0";
  album.dir = folder;
  album.lastmodified = time(nullptr);
  int new_id = 0;
  if (!album.name.empty() && gallery_db().add_category(album, &new_id) != 0) new_id = 0;
  if (new_id == 0) {
    skipped->push_back({folder, message("folder_album_failed")});
    return "";
  }
  return std::to_string(new_id);
}

}  // namespace

std::vector<std::string> repeated_form_values(const std::string& key, const std::string& body) {
  std::vector<std::string> values;
  std::string value;
  int at = get_query_param(key, &value, body, 0);
  while (at >= 0) {
    const int next = at + static_cast<int>(value.size());
    url_decode_form(&value, 0);
    values.push_back(value);
    at = get_query_param(key, &value, body, next);
  }
  return values;
}

bool album_of_folder(std::string folder, CategoryRecord* album) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<CategoryRecord> albums;
  if (gallery_db().get_order_categories("a.uppercats", &albums) != 0) return false;
  for (CategoryRecord& row : albums) {
    if (row.dir != folder) continue;
    *album = std::move(row);
    return true;
  }
  return false;
}

std::string folder_album_name(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder == "/") return "root";
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool post_folder_import_list(AdminPost* post, PageReply* reply) {
  const std::string& body = post->request.body;
  std::vector<std::string> folders = repeated_form_values("files=", body);
  const std::vector<std::string> ids = repeated_form_values("ids=", body);
  reply->content_type = kPlainTextType;
  std::erase_if(folders, [](const std::string& folder) { return folder.empty(); });
  if (folders.empty()) {
    reply->body = json_object({{"stat", "none"}});
    return true;
  }

  std::vector<ImportEntry> kept;
  std::vector<Skipped> skipped;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string folder = folders[i];
    // The folder as the album stores it and as its files' paths begin.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // No album, reply or stored path could name such a folder or its files.
    if (valid_utf8(folder) != folder) {
      skipped.push_back({folder, translated(kNotUtf8Folder)});
      continue;
    }
    const std::string album_id = folder_album(i < ids.size() ? ids[i] : "", folder, &skipped);
    if (album_id.empty()) continue;

    std::vector<ImportEntry> entries;
    collect_folder_import_entries(album_id, folder, &entries);
    if (entries.empty()) continue;
    std::vector<StringPair> stored;
    image_db().get_image_md5(folder, &stored);
    for (ImportEntry& entry : entries) {
      std::string key;
      if (!local_file_import_key(entry.third, &key)) continue;
      bool in_album = false;
      for (auto pair = stored.begin(); pair != stored.end(); ++pair) {
        if (pair->first == entry.first && pair->second == key) {
          stored.erase(pair);
          in_album = true;
          break;
        }
      }
      if (!in_album) kept.push_back(std::move(entry));
    }
  }
  gallery_state().clear_category_cache();

  JsonWriter json;
  json.start_object();
  json.member("stat", kept.empty() ? "none" : "ok");
  // How many uploads the page keeps in flight: two per media worker, since
  // an upload leaves its worker idle while its files and its row are
  // flushed to the disk and while it waits for its turn; the second keeps
  // the worker decoding meanwhile (the pool runs no more jobs at once than
  // it has workers).
  json.member("in_flight", std::to_string(2 * platform::usable_cores()));
  json.key("files");
  json.start_array();
  for (const ImportEntry& entry : kept) {
    json.start_object();
    json.member("cat_id", entry.first);
    json.member("filename", entry.third);
    json.end_object();
  }
  json.end_array();
  if (!skipped.empty()) {
    json.key("skipped");
    json.start_array();
    for (const Skipped& folder : skipped) {
      json.start_object();
      json.member("folder", folder.folder);
      json.member("message", folder.message);
      json.end_object();
    }
    json.end_array();
  }
  json.end_object();
  reply->body = json.text();
  return true;
}

}  // namespace gallery
