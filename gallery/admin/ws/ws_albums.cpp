/*
 * Answers the web service's album and tag methods with JSON built from the gallery and image
 * databases. The two list methods read the database afresh, while ws_associated_albums takes its
 * names from the cached categories; the methods that add an album or change its representative
 * therefore empty that cache. ws_associated_albums also remembers the ids it last looked up in the
 * shared AdminPages object, to recognize a repeated question.
 */
#include "admin/ws/ws_albums.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "admin/admin_state.h"
#include "admin/catalog/known_albums.h"
#include "admin/catalog/typed_names.h"
#include "base/json_reply.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/album_path.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/media_urls.h"
#include "pages/time_texts.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// The album's full name over `albums`, or its own name; never ending in "/".
std::string full_name(const CategoryRecord& album, const std::vector<CategoryRecord>& albums) {
  // The path is resolved from uppercats against the given list. The trim comes after the fallback,
  // so an album's own name loses a trailing "/" as well.
  std::string name;
  uppercats_to_path(album.uppercats, albums, &name);
  if (name.empty()) name = album.name;
  trim_right_chars("/", &name);
  return name;
}

void write_category_json(JsonWriter* json, const CategoryRecord& album,
                         const std::string& image_count, const std::string& fullname) {
  json->start_object();
  json->member("id", album.id);
  json->member("name", album.name);
  json->member("comment", album.comment);
  json->member("uppercats", album.uppercats);
  json->member("global_rank", album.global_rank);
  json->member("dir", album.dir);
  // The same for every album; nothing in the record is consulted for it.
  json->member("status", "public");
  json->member("nb_images", image_count);
  json->member("fullname", fullname);
  json->end_object();
}

}  // namespace

void ws_album_admin_list(const PageRequest& /*request*/, PageReply* reply) {
  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories("a.uppercats", &albums);
  if (albums.empty()) {
    reply->body = json_empty_list_reply("categories");
    return;
  }
  // The list by uppercats carries no image counts. They are read afresh,
  // not from the album cache: imports add images without emptying it, so
  // the cache can lag behind until the import run completes.
  std::vector<CategoryRecord> counted;
  gallery_db().get_categories("", &counted);
  std::map<std::string, int> counts;
  // Keyed by the id as text, so the counts can be joined to the first list, whose order by
  // uppercats the reply keeps.
  for (const CategoryRecord& album : counted) counts.emplace(album.id, album.image_count);
  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->key("categories");
    json->start_array();
    for (const CategoryRecord& album : albums) {
      // The two lists come from separate reads, so an album may be in the first and not in the
      // second; it is then shown with 0 images.
      const auto count = counts.find(album.id);
      write_category_json(json, album, std::to_string(count == counts.end() ? 0 : count->second),
                          full_name(album, albums));
    }
    json->end_array();
    json->end_object();
  });
}

void ws_tag_admin_list(const PageRequest& /*request*/, PageReply* reply) {
  std::vector<TagRecord> tags;
  gallery_db().get_tags("", &tags);
  if (tags.empty()) {
    reply->body = json_empty_list_reply("tags");
    return;
  }
  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->key("tags");
    json->start_array();
    for (const TagRecord& tag : tags) {
      json->start_object();
      json->member("id", tag.id);
      json->member("name", tag.name);
      json->member("nb_images", std::to_string(tag.nb));
      json->end_object();
    }
    json->end_array();
    json->end_object();
  });
}

void ws_add_album(const PageRequest& request, PageReply* reply) {
  std::string parent;
  std::string name;
  get_query_param("parent=", &parent, request.body, 0);
  get_query_param("name=", &name, request.body, 0);
  // From here on only the cleaned name is used. If nothing is left of it, no insert is tried and
  // the answer is "err".
  name = typed_name(name);
  // A moved string: GCC 12 warns falsely (-Wrestrict) on assigning the literal.
  if (parent.empty()) parent = std::string("0");

  // An album under a parent that is no album would hang in no tree.
  int64_t parent_id = 0;
  // "0" stands for no parent and is accepted without a lookup; any other value must name an album.
  const bool parent_ok = parent == "0" || names_album(parent);
  // Stores the parent as the plain decimal form of the number parse_id read. If parse_id refuses
  // the text, it stays as it was, so "0" remains "0" either way.
  if (parent_ok && parse_id(parent, &parent_id)) parent = std::to_string(parent_id);

  // 0 doubles as the mark of failure: it stays when the insert is skipped, and is put back when
  // the insert fails, whatever add_category left in it.
  int new_id = 0;
  if (!name.empty() && parent_ok) {
    CategoryRecord album = CategoryRecord_init();
    album.name = name;
    album.id_uppercat = parent;
    album.lastmodified = time(nullptr);
    if (gallery_db().add_category(album, &new_id) != 0) new_id = 0;
  }
  if (new_id == 0) {
    reply->body = json_stat_reply("err");
  } else {
    reply->body = json_ok_reply([&](JsonWriter* json) {
      json->start_object();
      // The name as it was stored, which can differ from what was typed.
      json->member("info", name);
      json->member("id", new_id);
      json->end_object();
    });
  }
  // Without this the cached list would lack the new album. It also runs after an error, where it
  // costs no more than a new read.
  gallery_state().clear_category_cache();
}

void ws_refresh_representative(const PageRequest& request, PageReply* reply) {
  std::string representative;
  std::string album_id;
  get_query_param("representative=", &representative, request.query, 0);
  get_query_param("category_id=", &album_id, request.body, 0);

  ImageRecord image;
  // An empty image id afterwards means that no image was found; the update is then skipped and the
  // answer is "error".
  image_db().get_rand_images(album_id, representative, &image);
  bool ok = false;
  std::string src, ori, duration;
  if (!image.id.empty()) {
    media_url(&src, MediaUrlKind::kThumbnail, image);
    media_url(&ori, MediaUrlKind::kOwnThumbnail, image);
    format_duration(&duration, image.duration);
    // The image becomes the representative only here; the texts made above are sent only if this
    // update succeeds.
    ok = gallery_db().update_categories_representative(album_id, image.id) == 0;
  }
  gallery_state().clear_category_cache();
  if (!ok) {
    reply->body = json_stat_reply("error");
    return;
  }
  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->member("ext", image.ext);
    json->member("photo", image.id);
    json->member("duration", duration);
    json->member("src", src);
    json->member("src0", "./admin.html?page=photo&photo=" + image.id);
    json->member("ori", ori);
    json->member("url", "./admin.html?page=box&id=" + image.id);
    json->end_object();
  });
}

void ws_associated_albums(const PageRequest& request, PageReply* reply) {
  std::string photos;
  get_query_param("photos=", &photos, request.body, 0);
  std::vector<std::string> album_ids;
  image_db().get_image_gategories(photos, &album_ids);
  std::string joined;
  // The ids form one text for the comparison below: albums 3 and 7 give "3,7,".
  for (const std::string& id : album_ids) joined += id + ",";

  AdminPages& pages = admin_pages();
  // A repeated set is answered with "error", the same as no albums at all. An empty set does not
  // replace the remembered one.
  if (album_ids.empty() || joined == pages.last_associated_albums) {
    reply->body = json_stat_reply("error");
    return;
  }
  // Stored before the names are looked up, so a set whose albums are all missing from the cache is
  // remembered too.
  pages.last_associated_albums = joined;

  // A copy of its own, which stays valid for the loops below even if the cache is emptied
  // meanwhile.
  const std::vector<CategoryRecord> albums = gallery_state().cached_categories();
  // The map sets the order of the reply, and as the keys are text, "10" comes before "9". An id
  // that occurs twice gives one entry.
  std::map<std::string, std::string> names;  // by the id as text
  for (const std::string& id : album_ids) {
    // An id that the cached list does not hold is left out of the reply.
    for (const CategoryRecord& album : albums) {
      if (album.id != id) continue;
      std::string name;
      uppercats_to_path(album.uppercats, albums, &name);
      if (name.empty()) name = album.name;
      names.emplace(id, name);
    }
  }
  if (names.empty()) {
    reply->body = json_stat_reply("error");
    return;
  }
  reply->body = json_ok_reply([&](JsonWriter* json) {
    // Here the result is the array itself, not an object with a named list as in the two admin
    // lists.
    json->start_array();
    for (const auto& [id, name] : names) {
      json->start_object();
      json->member("id", id);
      json->member("name", name);
      json->end_object();
    }
    json->end_array();
  });
}

}  // namespace gallery
