// The tags administration page (AdminPageParts::render_tags_page): the tag
// list with its selection, the add form, and the rename, duplicate and merge
// forms of the ticked tags.
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "base/string_util.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"

namespace gallery {
namespace {

// The ticked ids as digits only, so that the list can go back into a form.
std::string ticked_ids(const std::string& body) {
  std::string raw;
  collect_query_values("tags=", &raw, body);
  return join_ids(parse_id_list(raw));
}

std::string edit_form(const char* form_id, const std::string& ids) {
  std::string form = snippet(form_id);
  fill_markup(&form, "{$values}", ids);
  std::vector<TagRecord> tags;
  if (!ids.empty()) gallery_db().get_tags(ids, &tags);
  std::string rows;
  for (const TagRecord& tag : tags) {
    std::string row = snippet("tag_edit_form_tr");
    fill_text_all(&row, "{$id}", tag.id, TextContext::kAttribute);
    fill_text_all(&row, "{$name}", tag.name, TextContext::kAttribute);
    rows += row;
  }
  fill_markup(&form, "{$tag_edit_form_tr}", rows);
  return form;
}

std::string merge_form(const std::string& ids) {
  std::string form = snippet("tag_merge_form");
  fill_markup(&form, "{$values}", ids);
  std::vector<TagRecord> tags;
  if (!ids.empty()) gallery_db().get_tags(ids, &tags);
  std::string labels;
  bool first = true;
  for (const TagRecord& tag : tags) {
    std::string label = snippet("tag_merge_form_label");
    // The first tag by name is the destination offered.
    replace_all("g='checked'", first ? "checked=\"checked\"" : "", &label);
    first = false;
    fill_text_all(&label, "{$id}", tag.id, TextContext::kAttribute);
    fill_text_all(&label, "{$name}", tag.name, TextContext::kHtml);
    labels += label;
  }
  fill_markup(&form, "{$tag_merge_form_label}", labels);
  return form;
}

std::string main_form() {
  std::string form = snippet("tag_main_form");
  std::vector<TagRecord> tags;
  gallery_db().get_tags("", &tags);
  if (tags.empty()) {
    fill_markup(&form, "{$search_tags}", "");
    fill_markup(&form, "{$tags}", "");
    return form;
  }
  std::string items;
  for (const TagRecord& tag : tags) {
    std::string item = snippet("tag_li");
    fill_markup(&item, "{$tag_li_a}", snippet(tag.nb > 0 ? "tag_li_a" : "tag_li_span"));
    fill_text_all(&item, "{$id}", tag.id, TextContext::kAttribute);
    // Marks and counts before the name, so that a name holding "%d" or a
    // mark stays as typed.
    translate_marks(&item);
    replace_all("%d", std::to_string(tag.nb), &item);
    fill_text_all(&item, "{$name}", tag.name, TextContext::kHtml);
    items += item;
  }
  fill_markup(&form, "{$tags}", items);
  fill_markup(&form, "{$search_tags}", snippet("search_tags"));
  return form;
}

}  // namespace

int AdminPageParts::render_tags_page(PageRequest request, std::string info, std::string* page) {
  page->clear();
  load_template(kAdminTagsTemplate, page);
  fill_markup(page, "{$tag_infos}", info);
  std::string sel;
  get_query_param("sel=", &sel, request.query, 0);
  // The page script reads only "1".
  fill_markup(page, "{$sel}", sel == "1" ? "1" : "");

  std::string action;
  get_query_param("selectAction=", &action, request.body, 0);
  std::string form;
  if (action == "edit") {
    form = edit_form("tag_edit_form", ticked_ids(request.body));
  } else if (action == "duplicate") {
    form = edit_form("tag_duplicate_form", ticked_ids(request.body));
  } else if (action == "merge") {
    form = merge_form(ticked_ids(request.body));
  } else {
    form = main_form();
  }
  fill_markup(page, "{$tag_form}", form);
  return 0;
}

}  // namespace gallery
