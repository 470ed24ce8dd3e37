/*
 * Resolves what a request names to an ImageRecord and turns that record into viewer markup or a
 * JSON reply. A position is read by picture_index, mapped to an id by id_at and loaded by
 * find_record; render_viewer_items does the same for a whole window of ids at once. The current
 * result list is fetched anew on each call, so an idx= means whatever that list holds at that
 * moment. The JSON functions report their outcome inside the reply and return 0 on each path.
 * Texts are escaped where they enter a snippet, and finished snippets are then joined as markup.
 */
#include "site/picture/picture_viewer.h"

#include <algorithm>
#include <vector>

#include "base/decimal.h"
#include "base/json_reply.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "media/outside_media.h"
#include "pages/language_store.h"
#include "pages/media_urls.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/time_texts.h"
#include "pages/translation_marks.h"
#include "platform/root_folder.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

// Shared by the short stat replies and the full ones, so the page's script meets one content type
// whatever the outcome.
constexpr char kJson[] = "text/plain; charset=utf-8";

// The box a sound item's player is shown in.
constexpr float kAudioBoxWidth = 576;
constexpr float kAudioBoxHeight = 432;

// The id at a 0-based position, or "" when the list has none there.
std::string id_at(const std::vector<std::string>& ids, int64_t position) {
  // Compared as signed numbers and before the cast to size_t: the -1 that picture_index returns
  // for an unusable number would otherwise become a huge index.
  if (position < 0 || position >= static_cast<int64_t>(ids.size())) return "";
  return ids[static_cast<size_t>(position)];
}

// Accepts only a row whose id equals the whole text asked for, not simply the first row returned.
// *out is written on success alone; after false it keeps what the caller had in it.
bool find_record(const std::string& id, ImageRecord* out) {
  if (id.empty()) return false;
  std::vector<ImageRecord> images;
  image_db().get_images_by_ids(id, &images);
  for (ImageRecord& image : images) {
    if (image.id == id) {
      *out = std::move(image);
      return true;
    }
  }
  return false;
}

bool is_favorite(const std::string& image_id) {
  const std::vector<StringPair>& favorites = gallery_state().favorites;
  return std::any_of(favorites.begin(), favorites.end(),
                     [&](const StringPair& f) { return f.second == image_id; });
}

void reply_stat(const char* stat, PageReply* reply) {
  reply->body = json_stat_reply(stat);
  reply->content_type = kJson;
}

// The album or tag links of the image: one snippet per listed entry that the
// image belongs to, in the order of the list.
template <typename Record>
std::string detail_links(const std::vector<Record>& entries, const std::string& belongs,
                         const char* snippet_id) {
  const std::string item = snippet(snippet_id);
  std::string links;
  for (const Record& entry : entries) {
    // The comma on both sides keeps ids apart: in ",3,12," id 12 is found and id 1 is not. The
    // text therefore needs an outer comma at both ends, or its first and last id would be passed
    // over.
    if (belongs.find("," + entry.id + ",") == std::string::npos) continue;
    std::string link = item;
    fill_text(&link, "{$id}", entry.id, TextContext::kUrlComponent);
    fill_text(&link, "{$name}", entry.name, TextContext::kHtml);
    links += link;
  }
  return links;
}

}  // namespace

// The mirrored EXIF codes 2, 4, 5 and 7 get "0" like the upright code 1: only pure turns are
// expressed.
std::string rotation_text(int orientation) {
  switch (orientation) {
    case 6: return "90";
    case 8: return "-90";
    case 3: return "180";
    default: return "0";
  }
}

int picture_index(const std::string& query) {
  // As atoi reads it: a sign counts, so "-1" names no position.
  const int64_t value = leading_int64(query_value("idx=", query));
  // Checked before the narrowing cast: 4294967296 would turn into 0 there and name the first image
  // instead of none.
  if (value < INT32_MIN || value > INT32_MAX) return -1;
  return static_cast<int>(value);
}

// A request without idx= reads as position 0 and so gets the first image; "0" comes back for an
// empty list, a negative position or one past the end.
std::string image_id_at(PageRequest request) {
  const std::string id = id_at(gallery_state().current_image_ids(), picture_index(request.query));
  return id.empty() ? "0" : id;
}

int render_viewer_items(int start, int end, std::string* out) {
  const std::vector<std::string> all = gallery_state().current_image_ids();
  std::vector<std::string> chosen;
  if (start == 0 && end == 0) {
    chosen = all;
  } else {
    for (size_t i = 0; i < all.size(); ++i) {
      // Positions count from 1 here. With start 2 and end 5 the items 3, 4 and 5 are taken, which
      // are indexes 2 to 4, and the loop stops at 6. A window reaching past the list just yields
      // fewer items.
      const int64_t number = static_cast<int64_t>(i) + 1;
      if (number > end) break;
      if (number > start) chosen.push_back(all[i]);
    }
  }
  std::vector<ImageRecord> images;
  // An empty selection skips the query; the result is then the bare list element without items.
  if (!chosen.empty()) image_db().get_images_all_ids(join_id_texts(chosen), chosen, &images);

  const std::string media_item = snippet("viewerjs_image_li_mp4");
  const std::string image_item = snippet("viewerjs_image_li_img");
  std::string list = "<ul>";
  for (const ImageRecord& image : images) {
    std::string item;
    if (image.ext == "mp3" || image.ext == "mp4") {
      item = media_item;
      float width = static_cast<float>(image.width);
      float height = static_cast<float>(image.height);
      if (image.ext == "mp3") {
        fit_into_box(width, height, kAudioBoxWidth, kAudioBoxHeight, &width, &height);
      }
      std::string duration;
      format_duration(&duration, image.duration);
      // The sizes stay floats through the fitting; the cast drops the fraction, so 323.7 becomes
      // 323.
      fill_markup(&item, "{$width}", std::to_string(static_cast<int>(width)));
      fill_markup(&item, "{$height}", std::to_string(static_cast<int>(height)));
      fill_text(&item, "{$duration}", duration, TextContext::kAttribute);
    } else {
      item = image_item;
      fill_markup(&item, "{$rotate}", rotation_text(image.rotation));
    }
    fill_text(&item, "{$id}", image.id, TextContext::kAttribute);
    fill_text(&item, "{$id}", image.id, TextContext::kAttribute);
    fill_markup(&item, "{$title}", "");
    std::string url;
    // One buffer serves both addresses: the first must be in the item before the second call
    // overwrites it.
    fill_text(&item, "{$url}", media_url(&url, MediaUrlKind::kPicture, image),
              TextContext::kAttribute);
    fill_text(&item, "{$url0}", media_url(&url, MediaUrlKind::kSmallThumbnail, image),
              TextContext::kAttribute);
    list += item;
  }
  list += " </ul>";
  *out = std::move(list);
  return 0;
}

int picture_detail_json(std::string count_mode, std::string metadata_mode, PageRequest request,
                        PageReply* reply) {
  GalleryState& state = gallery_state();
  const std::string& query = request.query;
  const int idx = picture_index(query);
  const std::string category = query_value("category=", query);
  const std::string cbox = query_value("cbox=", query);
  const std::string picid = query_value("picid=", query);

  const std::vector<std::string> ids = state.current_image_ids();
  // A picid= takes precedence over idx= and must still be in the current list, so an image that
  // left the list is reported as "del" even if its row exists. An idx= beyond the list gives an
  // empty id instead, which find_record refuses, and ends as "error".
  if (!picid.empty() && std::find(ids.begin(), ids.end(), picid) == ids.end()) {
    reply_stat("del", reply);
    return 0;
  }
  const std::string picture_id = picid.empty() ? id_at(ids, idx) : picid;
  ImageRecord image;
  if (!find_record(picture_id, &image)) {
    reply_stat("error", reply);
    return 0;
  }

  // These stay empty unless count_mode is "all", but their members are written either way, so the
  // reply keeps one shape.
  std::string favorite;
  std::string caddie;
  std::string representative;
  if (count_mode == "all") {
    favorite = snippet(is_favorite(image.id) ? "actionButtons_favorite_del"
                                             : "actionButtons_favorite_add");
    std::vector<StringPair> rows;
    gallery_db().get_caddies(state.user, image.id, &rows);
    caddie = snippet(rows.empty() ? "actionButtons_cmdCaddie" : "actionButtons_cmdCaddie_span");
    bool represents = false;
    // The image counts as representative only for the album named by category=; being the cover of
    // another album does not matter.
    if (!category.empty()) {
      for (const CategoryRecord& album : state.cached_categories()) {
        if (album.id == category && album.representative_picture_id == image.id) represents = true;
      }
    }
    representative =
        snippet(represents ? "actionButtons_representative_span" : "actionButtons_representative");
  }

  std::string exif;
  // This opens the stored file, so it is done only when the metadata is asked for.
  if (metadata_mode == "metadata") exif = exif_summary_html(image.path);

  std::string album_ids;
  std::string tag_ids;
  image_db().get_image_properties(image.id, &album_ids, &tag_ids);
  const std::string tag_links = detail_links(state.cached_tags(), tag_ids, "detail_tag");
  const std::string album_links =
      detail_links(state.cached_categories(), album_ids, "detail_album");

  std::string detail = escape_for(image.name, TextContext::kHtml) + ", ";
  // A label is added only together with its links, so an image without albums and tags shows just
  // its name and date.
  if (!album_links.empty()) detail += "{'Albums'|@translate} " + album_links + " ";
  if (!tag_links.empty()) detail += "{'Tags'|@translate} " + tag_links + " ";
  detail += format_display_date(image.date_creation_day, "0");
  if (!exif.empty()) detail += ", " + exif;

  // Translated before the JSON is built, so that the writer receives finished text and the marks
  // are not looked for in an encoded reply.
  translate_marks(&detail);
  translate_marks(&favorite);
  translate_marks(&caddie);
  translate_marks(&representative);

  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->member("id", image.id);
    json->member("name", image.name);
    json->member("favorite", favorite);
    json->member("caddie", caddie);
    json->member("representative", representative);
    json->member("detail", detail);
    json->end_object();
  });
  reply->content_type = kJson;

  // Best effort (a failure is logged): a lost view count must not spoil the
  // picture's reply, which is made already.
  if (count_mode == "all" && cbox.empty()) (void)image_db().update_images_hit(image.id);
  return 0;
}

int picture_source_json(PageRequest request, PageReply* reply) {
  const std::vector<std::string> ids = gallery_state().current_image_ids();
  std::string picture_id = id_at(ids, picture_index(request.query));
  if (picture_id.empty()) picture_id = "0";
  ImageRecord image;
  find_record(picture_id, &image);

  std::string src;
  media_url(&src, MediaUrlKind::kOwnThumbnail, image);
  if (image.coi.empty()) {
    // Lowered on a copy, so "MP4" counts as a video too and the record stays as stored.
    std::string ext = image.ext;
    to_lower(&ext);
    // A video's stored file is no picture: without a cover it shows the icon.
    if (ext == "mp4") {
      src = gallery_state().video_icon;
    } else {
      // The stored file's address differs from the thumbnail's in the folder: "/_data/a.jpg"
      // becomes "/_upload/a.jpg". Only the first match is replaced, so a deeper folder of the same
      // name keeps it.
      replace_first("/_data/", "/_upload/", &src);
    }
  }
  reply->body = json_ok_reply([&](JsonWriter* json) {
    json->start_object();
    json->member("id", picture_id);
    json->member("src", src);
    json->member("rotate", rotation_text(image.rotation));
    json->end_object();
  });
  reply->content_type = kJson;
  return 0;
}

std::string exif_summary_html(std::string stored_path) {
  if (stored_path.empty()) return "";
  // No slash is put before stored_path because it brings its own: gallery "main" and
  // "/_upload/a.jpg" end in "/data/main/_upload/a.jpg".
  const std::string file =
      platform::root_folder() + "/data/" + gallery_state().gallery + stored_path;
  std::map<std::string, std::string> facts;
  read_exif_info(utf8_to_wide(file), "", &facts);
  return exif_summary_of(facts);
}

std::string exif_summary_of(const std::map<std::string, std::string>& facts) {
  if (facts.empty()) return "";
  std::string make;
  const auto found = facts.find("Make");
  if (found != facts.end()) {
    make = snippet("Exif_Make");
    // The maker text comes from the file itself.
    fill_text(&make, "{$Exif_Make}", found->second, TextContext::kHtml);
  }
  // Without a maker the outer snippet is not used at all, and the empty result lets
  // picture_detail_json leave out its ", " separator.
  if (make.empty()) return "";
  std::string text = snippet("MetadataExif");
  // The maker text was escaped above, so it goes in as markup; a second escaping would show
  // "&amp;" to the visitor.
  fill_markup(&text, "{$Exif}", make);
  return text;
}

}  // namespace gallery
