// The album move page (AdminPageParts::render_album_move_page).
#include <string>
#include <unordered_map>
#include <vector>

#include "admin/admin_page_parts.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/services.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "storage/gallery_db.h"

namespace gallery {

int AdminPageParts::render_album_move_page(PageRequest, std::string info, std::string* page) {
  page->clear();
  load_template(kAdminCatMoveTemplate, page);
  fill_markup(page, "{$cat_move_infos}", info);

  std::vector<CategoryRecord> albums;
  gallery_db().get_order_categories("a.uppercats", &albums);
  // The names by id, looked up once per step of each path (an id that two
  // rows share names every one of them, in list order).
  std::unordered_map<std::string, std::vector<const std::string*>> names;
  for (const CategoryRecord& named : albums) names[named.id].push_back(&named.name);
  std::string options;
  for (const CategoryRecord& album : albums) {
    std::vector<std::string> pieces;
    split_string(",", true, "", &pieces, album.uppercats);
    std::string path;
    for (const std::string& piece : pieces) {
      const auto found = names.find(std::string(trim_blanks(piece)));
      if (found == names.end()) continue;
      for (const std::string* name : found->second) path += *name + "/";
    }
    options += " <option value=\"" + escape_for(album.id, TextContext::kAttribute) + "\">" +
               escape_for(path, TextContext::kHtml) + "</option>";
  }
  fill_markup(page, "{$options}", options);
  fill_markup(page, "{$parent_options}", options);
  return 0;
}

}  // namespace gallery
