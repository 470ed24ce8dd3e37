#include "admin/import/cover_reset.h"

#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/outside_media.h"
#include "platform/path_util.h"
#include "platform/root_folder.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// A stored path names a file below the media tree: "/_upload/" and plain
// names, never "", "." or "..", so the derived cover path stays in "_data".
bool is_stored_upload_path(const std::string& path) {
  static constexpr char kPrefix[] = "/_upload/";
  if (path.rfind(kPrefix, 0) != 0) return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

int fact_number(const std::map<std::string, std::string>& facts, const char* key) {
  auto found = facts.find(key);
  return found == facts.end() ? 0 : leading_int(found->second);
}

}  // namespace

void reset_cover_image(PageRequest request, PageReply* reply) {
  ImageRecord unused;
  reset_cover_image(std::move(request), reply, &unused);
}

int reset_cover_image(PageRequest request, PageReply* reply, ImageRecord* updated) {
  reply->content_type = kPlainTextType;
  reply->body = "fail";
  std::string id;
  get_query_param("id=", &id, request.query, 0);
  if (!is_single_id(id)) return 0;

  ImageDb& images = image_db();
  std::vector<std::string> paths;
  std::vector<std::string> unused_cover_paths;
  images.get_files(id, "", &paths, &unused_cover_paths);

  const bool is_private = gallery_state().gallery == "private";
  const std::string media_folder =
      platform::join_path(platform::root_folder(), is_private ? "/data/private" : "/data/public");
  const char* suffix = is_private ? ".krf" : "";

  std::map<std::string, std::string> facts;
  std::vector<std::string> cover_files;
  for (const std::string& path : paths) {
    if (!is_stored_upload_path(path)) continue;
    read_exif_info(utf8_to_wide(media_folder + path), "1", &facts);
    // The cover lies beside the thumbnails, named after the stored file as
    // the cover save names it (a video's too: "<name>.mp4_coi.png"). Derived
    // from the stored path alone, so that the root folder's own name cannot
    // take part in the replacement.
    std::string cover = path;
    replace_first("/_upload/", "/_data/", &cover);
    cover_files.push_back(media_folder + cover + "_coi.png" + suffix);
  }

  ImageRecord record = ImageRecord_init();
  record.id = id;
  record.coi = "";
  record.width = fact_number(facts, "width");
  record.height = fact_number(facts, "height");
  record.rotation = fact_number(facts, "rotation");
  // The row first: when it cannot be changed it still names its cover, which
  // must then stay.
  const bool geometry = record.height > 0;
  const int rc =
      geometry ? images.update_images_geometry(record) : images.update_images("coi", id, "");
  if (rc != SQLITE_OK) return 0;
  for (const std::string& file : cover_files) unlink(file.c_str());  // a missing one is fine
  reply->body = "ok";
  if (!geometry) return 0;
  *updated = record;
  return 1;
}

}  // namespace gallery
