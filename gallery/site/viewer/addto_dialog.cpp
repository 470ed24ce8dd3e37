/*
 * Answers the request for the add-to dialog in one pass. The file's path is decoded from the query
 * and left in the index session, then a template is filled with the file's name, URL and preview
 * and becomes the reply. A preview is turned by CSS alone, so the file itself is not changed.
 */
#include "site/viewer/addto_dialog.h"

#include "base/utf8_codec.h"
#include "media/outside_media.h"
#include "pages/language_store.h"
#include "pages/local_media_file.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "platform/path_util.h"
#include "site/index_session.h"
#include "site/viewer/viewer_folder.h"

namespace gallery {
namespace {

// The preview's turn for an EXIF orientation code.
std::string preview_transform(const std::string& path) {
  // Only regular media files are read: a pipe named like a photo would hang.
  if (!is_local_media_file(path)) return "";
  // Codes 6, 8 and 3 are EXIF's plain rotations; the upright code 1 and the mirrored ones get no
  // turn.
  switch (read_file_orientation(utf8_to_wide(path))) {
    case 6: return " transform:rotate(90deg) ";
    case 8: return " transform:rotate(-90deg) ";
    case 3: return " transform:rotate(180deg) ";
    default: return "";
  }
}

}  // namespace

int render_addto_dialog(PageRequest request, PageReply* reply) {
  std::string source = request.query;
  // The source is itself a URL with a "?": "act=addto&src=./local_file?/a/b.jpg" leaves
  // "/a/b.jpg". Without a "?" the whole query is decoded as the path.
  const size_t mark = source.find('?');
  if (mark != std::string::npos) source.erase(0, mark + 1);
  const std::string path = decode_viewer_path(source);
  index_session().addto_path = utf8_to_wide(path);

  const platform::PathParts parts = platform::split_path(path);
  const std::string name = parts.name + parts.extension;
  std::string page;
  load_template(kAddToTemplate, &page);
  const bool media = parts.extension == ".mp3" || parts.extension == ".mp4";
  fill_markup(&page, "{$viewer_addto}", snippet(media ? "viewer_addto_v" : "viewer_addto"));
  fill_text(&page, "{$src}", local_file_url(path), TextContext::kAttribute);
  fill_text_all(&page, "{$name}", name, TextContext::kHtml);
  fill_text(&page, "{$viewer_file}", path, TextContext::kAttribute);
  fill_markup(&page, "{$transform}", preview_transform(path));
  translate_marks(&page);
  reply->body = std::move(page);
  reply->content_type = "text/html";
  return 0;
}

}  // namespace gallery
