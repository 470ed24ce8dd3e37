#include "admin/catalog/tag_actions.h"

#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "admin/catalog/typed_names.h"
#include "admin/media_helpers.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"

namespace gallery {
namespace {

// A comma list of ids from a form field, as digits only.
std::string posted_ids(std::string raw) {
  url_decode_form(&raw, 0);
  return join_ids(parse_id_list(raw));
}

bool holds_name(const std::vector<TagRecord>& tags, const std::string& name) {
  for (const TagRecord& tag : tags) {
    if (tag.name == name) return true;
  }
  return false;
}

// Renames ("edit") or duplicates the tags of the form; a new name that is
// empty, or that an existing tag or an earlier row already has, is skipped.
void edit_tags(const std::string& mode, const std::string& body) {
  std::vector<TagRecord> existing;
  gallery_db().get_tags("", &existing);
  std::vector<TagRecord> queue;
  for (int64_t id : parse_id_list(posted_ids(query_value("edit_list=", body)))) {
    std::string raw;
    query_param_indexed(&raw, body, "tag_name", std::to_string(id));
    TagRecord tag;
    tag.id = std::to_string(id);
    tag.name = typed_name(raw);
    if (tag.name.empty() || holds_name(existing, tag.name) || holds_name(queue, tag.name)) continue;
    queue.push_back(tag);
  }
  // The page drawn next lists the tags stored; the database layer logs a failure.
  (void)gallery_db().update_tags(mode, queue);
}

// Merges into an existing tag only: an id that names no tag would take the
// links of the merged tags with it.
void merge_tags(const std::string& body) {
  int64_t destination = 0;
  if (!parse_id(query_value("destination_tag=", body), &destination)) return;
  std::vector<TagRecord> found;
  gallery_db().get_tags(std::to_string(destination), &found);
  if (found.empty()) return;
  const std::string ids = posted_ids(query_value("merge_list=", body));
  if (ids.empty()) return;
  // As in edit_tags: the page drawn next shows what is stored.
  (void)gallery_db().merge_tags(std::to_string(destination), ids);
}

// Adds the tag of add_tag=; the message box says whether it was added or
// already there, with the name as typed.
std::string add_tag(const std::string& body) {
  const std::string name = typed_name(query_value("add_tag=", body));
  if (name.empty()) return "";
  TagRecord record;
  record.name = name;
  record.url_name = name;
  record.lastmodified = static_cast<int64_t>(time(nullptr));
  int id = 0;
  const int rc = gallery_db().add_tag(record, &id);
  const char* message = rc == SQLITE_OK ? "tag_infos" : rc == SQLITE_ROW ? "tag_error" : nullptr;
  if (message == nullptr) return "";
  std::string info;
  language_store().get_snippet(message, &info);
  translate_marks(&info);
  replace_all("\\", "", &info);
  fill_text(&info, "%s", name, TextContext::kHtml);
  return info;
}

}  // namespace

bool post_tags(AdminPost* post, PageReply*) {
  const std::string& body = post->request.body;
  std::string mode;
  get_query_param("mode=", &mode, post->request.query, 0);
  if (mode == "edit" || mode == "duplicate") {
    edit_tags(mode, body);
  } else if (mode == "merge") {
    merge_tags(body);
  }
  if (query_value("selectAction=", body) == "delete") {
    std::string raw;
    collect_query_values("tags=", &raw, body);
    const std::string ids = join_ids(parse_id_list(raw));
    // As in edit_tags: the page drawn next shows what is stored.
    if (!ids.empty()) (void)gallery_db().delete_tags(ids);
  } else {
    post->info = add_tag(body);
  }
  gallery_state().clear_tag_caches();
  admin_page_parts()->render_tags_page(post->request, post->info, &post->text);
  return false;
}

}  // namespace gallery
