// The photo box of the administration (AdminPageParts::render_photo_box):
// the properties of one photo (title, author, tags, albums, description)
// and the cover editor that draws the image shown for it in the listings.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "admin/import/cover_images.h"
#include "base/decimal.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/storage_names.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// One information line: its marks resolved first, then the value (escaped
// as text) in place of the first `slot`.
std::string info_line(const char* id, const char* slot, const std::string& value) {
  std::string line = snippet(id);
  translate_marks(&line);
  fill_text(&line, slot, value, TextContext::kHtml);
  return line;
}

bool file_exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// The choices of the box's selects: [{"id":"4","name":"Beach"}, ...].
template <typename Record>
std::string options_json(const std::vector<Record>& records) {
  JsonWriter writer;
  writer.start_array();
  for (const Record& record : records) {
    writer.start_object();
    writer.member("id", record.id);
    writer.member("name", record.name);
    writer.end_object();
  }
  writer.end_array();
  return writer.text();
}

// "&quot;4&quot;,&quot;9&quot;": an id list as the select's values.
std::string quoted_ids(const std::string& ids) {
  std::string out;
  for (int64_t id : parse_id_list(ids))
    out += (out.empty() ? "" : ",") + std::string("&quot;") + std::to_string(id) + "&quot;";
  return out;
}

int render_cover_editor(const PhotoEditRecord& photo, const std::string& unit, std::string* page) {
  GalleryState& state = gallery_state();
  load_template(kCoverEditorTemplate, page);
  fill_markup(page, "{$readonly}", std::to_string(state.read_only));
  fill_markup(page, "{$tabsheet_coi}", unit == "1" ? std::string() : snippet("tabsheet_coi"));
  fill_text_all(page, "{$id}", photo.id, TextContext::kAttribute);

  ImageRecord record = ImageRecord_init();
  record.id = photo.id;
  record.coi = photo.coi;
  record.path = photo.path;
  record.ext = photo.ext;
  record.width = static_cast<int>(leading_int64(photo.width));
  record.height = static_cast<int>(leading_int64(photo.height));
  record.rotation = static_cast<int>(leading_int64(photo.rotation));

  // The cover is made on the first visit; a stored path outside the media
  // tree gets none.
  std::string ext = photo.ext;
  to_lower(&ext);
  const bool video = ext == "mp4";
  const std::string cover_url = cover_url_of(photo.path);
  const std::string folder = gallery_data_folder(state.gallery);
  bool cover_exists = false;
  if (is_stored_media_url(photo.path) && !folder.empty()) {
    const std::string cover_file = folder + cover_url + (state.gallery == "private" ? ".krf" : "");
    cover_exists = file_exists(cover_file);
    if (!cover_exists) {
      record.coi = cover_url;
      if (make_cover_thumbnail(folder + photo.path, record) == 0) {
        // Best effort (a failure is logged): the box shows the cover file,
        // which is made.
        (void)image_db().update_images("coi", photo.id, "0");
        cover_exists = true;
      }
    }
  }
  std::string url;
  std::string display;
  if (video) {
    // A video has no display copy, and its cover exists only once a frame
    // was saved: until then the editor starts from the video's thumbnail.
    record.coi = cover_exists ? cover_url : std::string();
    record.representative_ext = photo.representative_ext;
    media_url(&url, cover_exists ? MediaUrlKind::kThumbnail : MediaUrlKind::kOwnThumbnail, record);
  } else {
    record.coi = cover_url;
    media_url(&url, MediaUrlKind::kThumbnail, record);
    display = photo.path;
    replace_first("/_upload", "/_data", &display);
    display = "./" + state.gallery + display;
  }
  fill_text(page, "{$photourl}", url, TextContext::kAttribute);
  fill_text(page, "{$ori}", display, TextContext::kAttribute);
  // A video is played through the host, so that a frame can be taken.
  fill_text(page, "{$video}", video ? "./" + state.gallery + photo.path : std::string(),
            TextContext::kAttribute);
  fill_text_all(page, "{$photo}", photo.id, TextContext::kAttribute);
  return 0;
}

int render_properties(const PhotoEditRecord& photo, const std::string& info, std::string* page) {
  load_template(kPhotoBoxTemplate, page);
  replace_first("g='Representation'", "", page);
  std::string ext = photo.ext;
  to_lower(&ext);
  const bool media = ext == "mp3" || ext == "mp4";
  fill_markup(page, "{$tabsheet_Properties}",
              media ? std::string() : snippet("tabsheet_Properties"));
  std::string thumbnail = snippet("cbox_albumThumbnail_edit");
  fill_markup(&thumbnail, "{$formp4}", "");
  fill_markup(page, "{$cbox_albumThumbnail_edit}", thumbnail);
  fill_text_all(page, "{$id}", photo.id, TextContext::kAttribute);
  fill_markup(page, "{$photo_infos}", info);

  char size[96];
  snprintf(size, sizeof size, "%s &times %s %.1fMB ",
           std::to_string(leading_int64(photo.width)).c_str(),
           std::to_string(leading_int64(photo.height)).c_str(),
           static_cast<double>(leading_int64(photo.filesize)) / 10.0);
  std::string size_line = snippet("photo_infos_size");
  translate_marks(&size_line);
  fill_markup(&size_line, "{$size}", size);
  std::string posted = format_display_date(photo.date_available, "1");
  translate_marks(&posted);
  std::string created = format_display_date(photo.date_creation, "0");
  translate_marks(&created);
  std::string creation_line = snippet("photo_infos_creation");
  translate_marks(&creation_line);
  fill_markup(&creation_line, "{$creation}", created);
  const std::string lines =
      info_line("photo_infos_file", "%s", photo.file) +
      info_line("photo_infos_posted", "%s", posted) +
      info_line("photo_infos_added", "%s", photo.added_by) + size_line + creation_line +
      info_line("photo_infos_hit", "%d", std::to_string(leading_int64(photo.hit))) +
      info_line("photo_infos_id", "%d", photo.id);
  fill_markup_all(page, "{$albumLinks}", lines);

  // Existing tags go back to the store as "~~id~~"; the script names them
  // from the tag choices.
  std::string tags;
  for (int64_t id : parse_id_list(photo.tag_ids)) {
    const std::string text = std::to_string(id);
    tags += (tags.empty() ? "" : ",") + std::string("{&quot;name&quot;:&quot;") + text +
            "&quot;,&quot;id&quot;:&quot;~~" + text + "~~&quot;}";
  }
  std::vector<TagRecord> all_tags;
  gallery_db().get_tags("", &all_tags);
  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories("a.uppercats", &albums);

  // Values first, names last: a title holding a placeholder stays as typed.
  fill_markup(page, "{$associate}", quoted_ids(photo.album_ids));
  fill_markup(page, "{$categories}", quoted_ids(photo.represented_album_ids));
  fill_markup(page, "{$tags}", tags);
  fill_text(page, "{$tag_options}", options_json(all_tags), TextContext::kAttribute);
  fill_text_all(page, "{$album_options}", options_json(albums), TextContext::kAttribute);

  ImageRecord record = ImageRecord_init();
  record.id = photo.id;
  record.coi = photo.coi;
  record.path = photo.path;
  record.ext = photo.ext;
  record.representative_ext = photo.representative_ext;
  std::string url;
  fill_text(page, "{$oriurl}", media_url(&url, MediaUrlKind::kOwnThumbnail, record),
            TextContext::kAttribute);
  fill_text_all(page, "{$photourl}", media_url(&url, MediaUrlKind::kThumbnail, record),
                TextContext::kAttribute);
  fill_text_all(page, "{$photo}", photo.id, TextContext::kAttribute);
  fill_text_all(page, "{$imagename}", photo.name, TextContext::kAttribute);
  fill_text(page, "{$author}", photo.author, TextContext::kAttribute);
  fill_text(page, "{$description}", photo.comment, TextContext::kHtml);
  return 0;
}

}  // namespace

int AdminPageParts::render_photo_box(std::string page_name, PageRequest request, std::string info,
                                     std::string* page) {
  page->clear();
  std::string photo_id, unit, idx;
  get_query_param("photo=", &photo_id, request.query, 0);
  get_query_param("unit=", &unit, request.query, 0);
  get_query_param("idx=", &idx, request.query, 0);
  if (!idx.empty()) {
    int64_t position = 0;
    if (parse_decimal(idx, INT32_MAX, &position)) {
      const std::vector<std::string> ids = gallery_state().current_image_ids();
      if (static_cast<size_t>(position) < ids.size()) photo_id = ids[static_cast<size_t>(position)];
    }
  }
  int64_t id = 0;
  if (!parse_id(photo_id, &id)) id = 0;
  PhotoEditRecord photo;
  image_db().get_photo(std::to_string(id), &photo);
  if (photo.path.empty()) {
    *page = "{'nothing'|@translate}";
    translate_marks(page);
    return 0;
  }
  return page_name == "coi" ? render_cover_editor(photo, unit, page)
                            : render_properties(photo, info, page);
}

}  // namespace gallery
