/*
 * Removes the files behind deleted images and covers, turns a typed tag list into ids, and reads
 * numbered query parameters. Deletion checks each URL's form before joining it to the data folder
 * of the current gallery, then clears folders left empty. Both deletion and the folder cleanup
 * read the gallery state, so the gallery must not change between building the paths and the
 * cleanup.
 */
#include "admin/media_helpers.h"

#include <unistd.h>

#include <ctime>

#include "admin/import/cover_images.h"
#include "admin/import/folder_scan.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/storage_names.h"
#include "pages/page_helpers.h"
#include "platform/left_for_sweep.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/records.h"

namespace gallery {
namespace {

// True for "/_data/" followed by plain names only.
bool is_derived_media_url(const std::string& url) {
  static constexpr char kPrefix[] = "/_data/";
  if (url.rfind(kPrefix, 0) != 0) return false;
  // The prefix is swapped so that one check serves both trees: "/_data/a/b.jpg" is tested as
  // "/_upload/a/b.jpg".
  return is_stored_media_url("/_upload/" + url.substr(sizeof kPrefix - 1));
}

bool is_decimal(const std::string& text) {
  int64_t id = 0;
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
         parse_id(text, &id);
}

}  // namespace

std::string query_param_indexed(std::string* out, std::string text, std::string name,
                                std::string index) {
  // Name "tag" with index "2" looks up "tag-2=".
  get_query_param(name + "-" + index + "=", out, text, 0);
  return *out;
}

int delete_media_files(std::vector<std::string> stored_paths,
                       std::vector<std::string> cover_paths) {
  const bool is_private = gallery_state().gallery == "private";
  const std::string base =
      platform::join_path(platform::root_folder(), is_private ? "/data/private" : "/data/public");
  // The suffix goes last on every name, after "_2.jpg" too, as in "x.jpg_2.jpg.krf".
  const std::string suffix = is_private ? ".krf" : "";
  for (const std::string& path : stored_paths) {
    if (!is_stored_media_url(path)) continue;
    // A file that stays is left for the next start's sweep.
    platform::remove_or_note((base + path + suffix).c_str());
    // The display thumbnail of an image, and that of a video (".jpg").
    for (const std::string& thumb : {data_url_of(path), video_thumbnail_url_of(path)}) {
      platform::remove_or_note((base + thumb + suffix).c_str());
      platform::remove_or_note((base + thumb + "_2.jpg" + suffix).c_str());
    }
  }
  for (const std::string& cover : cover_paths) {
    if (!is_derived_media_url(cover)) continue;
    platform::remove_or_note((base + cover + suffix).c_str());
  }
  remove_empty_media_folders();
  return 0;
}

// Items holding "~~" are existing ids, the others names to add: "~~12~~,cat" gives "12,57" if
// add_tag sets 57. A marked item that is not a decimal id is dropped.
int tag_names_to_ids(std::string text, std::string* out) {
  out->clear();
  int failure = SQLITE_OK;
  std::vector<std::string> items;
  split_string(",", true, "", &items, text);
  for (std::string item : items) {
    if (item.find("~~") != std::string::npos) {
      trim_chars("~", &item);
      if (is_decimal(item)) *out += item + ",";
      continue;
    }
    strip_name_chars(&item);
    trim_chars(" ", &item);
    if (item.empty()) continue;
    TagRecord tag;
    tag.name = item;
    tag.url_name = item;
    tag.lastmodified = static_cast<int64_t>(time(nullptr));
    int id = 0;
    // The id tells the outcome: 0 when no tag could be stored or found.
    const int rc = gallery_db().add_tag(tag, &id);
    if (id != 0) *out += std::to_string(id) + ",";
    // Only the first failure is kept and the loop goes on, so *out can hold ids even when the
    // result is an error.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && failure == SQLITE_OK) failure = rc;
  }
  trim_right_chars(",", out);
  return failure;
}

void remove_empty_media_folders() {
  const std::string base = gallery_data_folder(gallery_state().gallery);
  // With an empty base the paths below would start at the file system's root.
  if (base.empty()) return;
  for (const char* tree : {"/_upload", "/_data"}) {
    std::vector<std::string> folders;
    list_subfolders_recursive(base + tree, &folders);
    for (const std::string& folder : folders) rmdir(folder.c_str());  // only empty ones go
  }
}

}  // namespace gallery
