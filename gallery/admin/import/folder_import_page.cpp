/*
 * Builds the folder import page, its table rows and the add-photos page by filling markers in
 * templates and snippets. A folder request goes one of three ways: a browser level, a single row
 * wrapped in JSON, or the whole page with a row for each album that has a stored folder. Both the
 * page and the single-row reply use the same album row, so a folder imported before looks alike in
 * either. The only state changed here is the process-wide row counter.
 */
#include "admin/import/folder_import_page.h"

#include <vector>

#include "admin/admin_state.h"
#include "admin/import/folder_browser.h"
#include "admin/import/folder_import_list.h"
#include "admin/import/folder_scan.h"
#include "base/decimal.h"
#include "base/json_writer.h"
#include "base/string_util.h"
#include "core/album_path.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

std::string translated_snippet(const char* id) {
  std::string text = snippet(id);
  translate_marks(&text);
  return text;
}

// Numbers the rows of newly chosen folders for the life of the process.
int next_folder_row() { return admin_pages().row_counter.fetch_add(1) + 1; }

// The album name of a folder: its last component; "/" for the root.
std::string folder_name(std::string folder) {
  // "/photos/trip/" gives "trip". For "/" nothing is left after trimming, so the row shows "/",
  // whereas folder_album_name() names the album "root".
  trim_right_chars("/", &folder);
  if (folder.empty()) return "/";
  const size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// The same type list goes into the page twice: on its own, and inside the warnings. The warnings
// get their own %s filled before they are put into the page.
void fill_file_types(std::string* page) {
  const std::string types = snippet("upload_file_types");
  fill_markup(page, "{$upload_file_types}", types);
  std::string warnings = translated_snippet("uploadWarnings");
  fill_markup(&warnings, "%s", types);
  fill_markup(page, "{$uploadWarnings}", warnings);
}

// The row of an album imported from a folder before: a later import of that
// folder goes on into it. Its counts come from the page's upload.pending.
std::string album_row(const CategoryRecord& album, const std::vector<CategoryRecord>& albums) {
  // The row shows the album's whole path; when none can be built, the album's own name stands in.
  std::string path;
  uppercats_to_path(album.uppercats, albums, &path);
  if (path.empty()) path = album.name;
  std::string row = snippet("folder_tr");
  fill_markup(&row, "{$folder_td}", snippet("folder_td_a"));
  fill_text_all(&row, "{$id}", album.id, TextContext::kAttribute);
  fill_text(&row, "{$folder}", path, TextContext::kHtml);
  fill_text_all(&row, "{$dir}", album.dir, TextContext::kAttribute);
  // Decorative: the counts that replace it, and the bar, say the state.
  fill_markup(&row, "{$uploaded}",
              "<img src=\"./template/themes/default/images/loader.gif\" alt=\"\" />");
  fill_markup(&row, "{$pending}", "");
  // Album 12 gets the row id "trid12"; a new folder's row takes its number from the row counter
  // instead.
  fill_markup_all(&row, "{$trid}", "trid" + escape_for(album.id, TextContext::kAttribute));
  // The marker is replaced by a style that hides the cancel element; new_folder_row() replaces it
  // with nothing, which leaves the element visible.
  fill_markup(&row, "g='cancel'", "style=\"display:none;\"");
  fill_markup(&row, "{$state}", "");
  fill_markup(&row, "{$sizes}", "");
  return row;
}

void render_folder_page(std::string* page) {
  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories("a.uppercats", &albums);
  std::string rows;
  for (const CategoryRecord& album : albums) {
    // An album without a stored folder was not made from one, so it gets no row.
    if (!album.dir.empty()) rows += album_row(album, albums);
  }
  load_template(kAdminFolderTemplate, page);
  fill_markup(page, "{$albumSummary_label}", translated_snippet("albumSummary_label"));
  fill_file_types(page);
  fill_markup(page, "{$folder_trs}", rows);
}

}  // namespace

// The album is looked up first, because a folder that already has one must carry that album's id;
// only a folder without one is counted and numbered here.
std::string new_folder_row(const std::string& folder, int row_number) {
  CategoryRecord before;
  if (album_of_folder(folder, &before)) {
    std::vector<CategoryRecord> albums;
    gallery_db().get_order_categories("a.uppercats", &albums);
    std::string row = album_row(before, albums);
    translate_marks(&row);
    return row;
  }
  std::string row = snippet("folder_tr");
  fill_markup(&row, "{$folder_td}", snippet("folder_td_span"));
  std::vector<FolderEntry> files;
  // Only files directly in the folder count, as in the import itself. With 3 media files the row
  // starts at " 0" uploaded and "3" pending, each followed by the label, and the sizes and state
  // markers get a bare "3".
  list_folder_media_files(folder, &files);
  const std::string count = std::to_string(files.size());
  const std::string files_label = snippet("dir_files");
  // When the list is posted back, folder_album() takes the id "0" as no album chosen, and so finds
  // the folder's earlier album or adds a new one.
  fill_markup(&row, "{$id}", "0");
  fill_text(&row, "{$folder}", folder_name(folder), TextContext::kHtml);
  fill_markup(&row, "{$uploaded}", " 0" + files_label);
  fill_markup(&row, "{$pending}", count + files_label);
  fill_markup(&row, "{$sizes}", count);
  fill_markup(&row, "{$state}", count);
  fill_markup(&row, "g='cancel'", "");
  fill_markup_all(&row, "{$trid}", "trid" + std::to_string(row_number));
  fill_text_all(&row, "{$dir}", folder, TextContext::kAttribute);
  translate_marks(&row);
  return row;
}

bool folder_import_request(const PageRequest& request, std::string* page, PageReply* reply) {
  // The added "&" lets the search match `browse=` as the first parameter too, without matching a
  // longer name that merely ends in it. An empty value still selects the browser, which then opens
  // the home folder.
  const std::string query = "&" + request.query;
  if (query.find("&browse=") != std::string::npos) {
    std::string path;
    get_query_param("browse=", &path, request.query, 0);
    url_decode_form(&path, 0);
    folder_browser_reply(path, reply);
    return true;
  }
  std::string folder;
  get_query_param("folder=", &folder, request.query, 0);
  url_decode_form(&folder, 0);
  if (folder.empty()) {
    render_folder_page(page);
    return false;
  }
  JsonWriter writer;
  writer.start_object();
  writer.member("stat", "ok");
  writer.key("files");
  writer.start_array();
  // A row number is drawn before the folder is looked up, so a folder with an album uses one up
  // without showing it; gaps in the numbering are normal.
  writer.string(new_folder_row(folder, next_folder_row()));
  writer.end_array();
  writer.end_object();
  reply->body = writer.text();
  reply->content_type = "text/html";
  return true;
}

int render_add_photos_page(const PageRequest& request, std::string* page) {
  GalleryState& state = gallery_state();
  std::string album;
  get_query_param("album=", &album, request.query, 0);
  int64_t album_id = 0;
  // Only an album id goes into the selector's data.
  if (!parse_decimal(album, INT64_MAX, &album_id)) album.clear();

  load_template(kAdminAddTemplate, page);
  fill_markup(page, "{$albumSummary_label}", translated_snippet("albumSummary_label"));
  fill_markup(page, "{$maxFileSize}", std::to_string(state.max_file_size));
  // Without albums the page shows only the `albumempty` part of these marked elements; with at
  // least one, that part is hidden and the other four are shown.
  const bool no_album = state.cached_categories().empty();
  const char* hidden = "style=\"display:none;\"";
  fill_markup(page, "o='albumempty'", no_album ? "" : hidden);
  for (const char* marker : {"o='uploadform'", "o='droptext'", "o='title'", "o='tabsheet'"})
    fill_markup(page, marker, no_album ? hidden : "");
  fill_file_types(page);
  fill_markup(page, "{$file_exts}", snippet("upload_file_types"));
  // `album=12` gives the value 12 between two &quot; entities; a missing or refused id leaves the
  // place empty.
  fill_markup(page, "{$selected_category}",
              album.empty() ? std::string() : "&quot;" + album + "&quot;");
  return 0;
}

}  // namespace gallery
