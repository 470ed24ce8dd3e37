#include "site/viewer/viewer_page.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/media_info.h"
#include "base/pseudo_hosts.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/services.h"
#include "media/outside_media.h"
#include "pages/language_store.h"
#include "pages/local_media_file.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "platform/clock.h"
#include "platform/path_util.h"
#include "site/viewer/viewer_folder.h"
#include "storage/gallery_db.h"
#include "storage/records.h"

namespace gallery {
namespace {

constexpr char kListOpen[] = "<ul class=\"pictures\" style=\"display:none;\" >";
constexpr char kListClose[] = "</ul>";
constexpr char kPlaceholderImage[] = "./template/themes/default/images/none.png";
// The size a video is shown at when its own cannot be read.
constexpr int kDefaultVideoWidth = 576;
constexpr int kDefaultVideoHeight = 432;
constexpr int kLargestVideoSide = 16384;

// The text after the first occurrence of `key`, to the end of the query.
std::string rest_after(std::string_view key, const std::string& query) {
  const size_t at = query.find(key);
  return at == std::string::npos ? std::string() : query.substr(at + key.size());
}

std::string lower_extension(const std::string& name) {
  std::string ext = platform::split_path(name).extension;
  if (!ext.empty()) ext.erase(0, 1);
  to_lower(&ext);
  return ext;
}

void video_size(const std::string& path, int* width, int* height) {
  MediaFacts facts;
  // A failure leaves the facts 0, which the defaults below stand in for.
  (void)read_outside_media_facts(path, MediaStream::kVideo, &facts);
  const bool good_width = facts.width > 0 && facts.width <= kLargestVideoSide;
  const bool good_height = facts.height > 0 && facts.height <= kLargestVideoSide;
  *width = good_width ? facts.width : kDefaultVideoWidth;
  *height = good_height ? facts.height : kDefaultVideoHeight;
}

// One item of the list: the file at position `position` of the folder.
std::string folder_item(const std::string& folder, const std::string& name, int position) {
  const std::string path = join_viewer_path(folder, name);
  const std::string ext = lower_extension(name);
  std::string item;
  if (ext == "mp3" || ext == "mp4") {
    item = snippet("viewerjs_image_li_mp4");
    int width = kDefaultVideoWidth;
    int height = kDefaultVideoHeight;
    if (ext == "mp4") video_size(path, &width, &height);
    fill_markup(&item, "{$width}", std::to_string(width));
    fill_markup(&item, "{$height}", std::to_string(height));
    fill_markup(&item, "{$duration}", "");
  } else {
    item = snippet("viewerjs_image_li_img");
  }
  const std::string id = std::to_string(position);
  fill_markup(&item, "{$id}", id);
  fill_markup(&item, "{$id}", id);
  fill_markup(&item, "{$rotate}", "0");
  fill_text(&item, "{$title}", name, TextContext::kAttribute);
  fill_text(&item, "{$url}", local_file_url(path), TextContext::kAttribute);
  fill_markup(&item, "{$url0}", kPlaceholderImage);
  return item;
}

// The history entry of one file; the folder's arrow goes with the first
// file shown of each folder. Paths travel percent-encoded in the entry's
// request ("his=1&fname=..."), names as text.
std::string history_entry(const std::string& folder, const std::string& file, bool with_folder) {
  std::string entry = snippet("history_file");
  fill_markup(&entry, "{$history_folder}", with_folder ? snippet("history_folder") : "");
  fill_text(&entry, "{$path}", join_viewer_path(folder, file), TextContext::kUrlComponent);
  fill_text_all(&entry, "{$name}", file, TextContext::kHtml);
  // The arrow hands the folder to the page's folder(), which lists it.
  fill_text(&entry, "{$folder}", folder, TextContext::kUrlComponent);
  fill_text(&entry, "{$title}", file, TextContext::kAttribute);
  fill_text(&entry, "{$title0}", folder, TextContext::kAttribute);
  return entry;
}

// The "Visit Gallery" address: a gallery address that the viewer was opened
// with (the query before "&path="), else the public gallery's entry.
std::string back_url(const std::string& query) {
  const size_t at = query.find("path=");
  if (at != std::string::npos && at > 0) {
    for (const std::string& start :
         {std::string("http://") + kPublicPseudoHost + "/",
          std::string("http://") + kPrivatePseudoHost + "/", std::string("./")}) {
      if (query.compare(0, start.size(), start) == 0) return query;
    }
  }
  return std::string("http://") + kPublicPseudoHost + "/a.html?fromviewer=pub";
}

void render_page(const PageRequest& request, const std::string& path_value,
                 const std::string& items, PageReply* reply) {
  std::string page;
  load_template(kViewerTemplate, &page);
  fill_markup(&page, "{$viewer_jmp}", request.caller_tag == "seconed" ? "" : snippet("viewer_jmp"));
  // The page's script asks for the folder once it runs: the request it
  // sends, the path percent-encoded.
  std::string init;
  if (!path_value.empty())
    init = "his=2&fname=" + escape_url_component(decode_viewer_path(path_value));
  fill_text(&page, "{$init_path_js}", init, TextContext::kAttribute);
  fill_text(&page, "{$backurl}", back_url(request.query), TextContext::kAttribute);
  render_history_panel(items, &page);
  translate_marks(&page);
  reply->body = std::move(page);
  reply->content_type = "text/html";
}

}  // namespace

int build_folder_items(std::string path, std::string* items, int* already_logged,
                       std::string* history, int* index) {
  std::string folder;
  std::string name;
  split_viewer_path(path, &folder, &name);
  *items = kListOpen;
  *index = 0;
  std::vector<std::string> names;
  // No usable path lists nothing (never the root of the disk).
  if (is_viewer_path(path)) list_viewer_folder(folder, &names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!name.empty() && names[i] == name) {
      *index = static_cast<int>(i);
      LogViewerRecord visit;
      visit.folder = folder;
      visit.file = name;
      visit.vist = platform::current_unix_time();
      visit.vist_date = visit.vist;
      // Best effort (a failure is logged): the history panel only lacks this visit.
      (void)gallery_db().add_log_viewer(visit, already_logged);
      *history = history_entry(folder, name, true);
    }
    *items += folder_item(folder, names[i], static_cast<int>(i));
  }
  *items += kListClose;
  return 0;
}

int render_history_panel(std::string items, std::string* page) {
  std::vector<std::string> folders;
  std::vector<LogViewerRecord> visits;
  GalleryDb& db = gallery_db();
  db.get_log_folder(&folders);
  db.get_log_viewer(&visits);
  std::string entries;
  for (const std::string& folder : folders) {
    bool first = true;
    for (const LogViewerRecord& visit : visits) {
      if (visit.folder != folder) continue;
      const std::string path = join_viewer_path(visit.folder, visit.file);
      // Files deleted since their visit drop out of the panel.
      if (!is_viewer_path(path) || !is_local_media_file(path)) continue;
      entries += history_entry(visit.folder, visit.file, first);
      first = false;
    }
  }
  fill_markup(page, "o='clean'", visits.empty() ? "style=\"display:none;\"" : "");
  fill_markup(page, "{$items}", items);
  fill_markup(page, "{$log_viewer_his}", entries);
  return 0;
}

int render_viewer(PageRequest request, PageReply* reply) {
  std::string his;
  get_query_param("his=", &his, request.query, 0);
  if (his == "clear") {
    // The reply has no text for a failure; the database layer logs it.
    (void)gallery_db().del_log_viewer();
    reply->body = " ";
    reply->content_type = "text/html";
    return 0;
  }
  const std::string path_value = rest_after("path=", request.query);
  const std::string fname_value = rest_after("fname=", request.query);
  std::string path;
  if (!request.file_path.empty()) {
    path = wide_to_utf8(request.file_path);
  } else if (!path_value.empty()) {
    path = decode_viewer_path(path_value);
  } else {
    path = decode_viewer_path(fname_value);
  }
  std::string items;
  std::string history;
  int already_logged = 0;
  int index = 0;
  build_folder_items(path, &items, &already_logged, &history, &index);

  if (request.file_path.empty() && his.empty() && fname_value.empty()) {
    render_page(request, path_value, items, reply);
    return 0;
  }
  const std::string idx = std::to_string(index);
  if (his == "1") {
    reply->body = json_object({{"idx", idx}, {"htm", items}});
  } else {
    if (already_logged == 1) history.clear();
    reply->body = json_object({{"idx", idx}, {"htm", items}, {"his", history}});
  }
  reply->content_type = kPlainTextType;
  return 0;
}

}  // namespace gallery
