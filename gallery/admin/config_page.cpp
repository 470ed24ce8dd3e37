// The configuration page (AdminPageParts::render_config_page).
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "storage/gallery_db.h"

namespace gallery {

// A substring test, because the first piece of a stored order still carries its prefix: "ORDER BY
// file ASC" must match the key "file ASC".
std::string AdminPageParts::selected_if_contains(std::string text, std::string key) {
  return text.find(key) != std::string::npos ? "selected=\"selected\"" : "";
}

// Shows stored values with fallbacks. The size limit comes from the gallery state, not from the
// query below, so post_configuration reloads the settings before it draws this page.
int AdminPageParts::render_config_page(std::string, PageRequest, std::string info,
                                       std::string* page) {
  GalleryState& state = gallery_state();
  page->clear();
  load_template(kAdminConfigTemplate, page);
  fill_markup(page, "{$config_infos}", info);
  fill_markup(page, "{$maxFileSize}", std::to_string(state.max_file_size));

  std::vector<ConfigEntry> entries;
  gallery_db().get_configs({"gallery_title", "order_by"}, &entries);
  std::string title;
  std::string order;
  for (const ConfigEntry& entry : entries) {
    if (entry.param == "gallery_title") title = entry.value;
    if (entry.param == "order_by") order = entry.value;
  }
  // An empty stored title counts as none.
  if (title.empty()) title = state.title;
  fill_text(page, "{$gallery_title}", title, TextContext::kAttribute);
  // Also used when a save left no order term. Split at the comma it gives two pieces, so the page
  // shows two order rows.
  if (order.empty()) order = "ORDER BY date_creation DESC, file ASC";

  // Keys in the order of the options; none contains another.
  static constexpr const char* kKeys[][2] = {
      {"file ASC", "g='file_ASC'"},
      {"file DESC", "g='file_DESC'"},
      {"name ASC", "g='name_ASC'"},
      {"name DESC", "g='name_DESC'"},
      {"date_creation DESC", "g='date_creation_DESC'"},
      {"date_creation ASC", "g='date_creation_ASC'"},
      {"date_available DESC", "g='date_available_DESC'"},
      {"date_available ASC", "g='date_available_ASC'"},
      {"hit DESC", "g='hit_DESC'"},
      {"hit ASC", "g='hit_ASC'"},
  };
  std::string filter;
  language_store().get_snippet("orderby_filter", &filter);
  std::vector<std::string> pieces;
  split_string(",", true, "", &pieces, order);
  std::string rows;
  for (const std::string& piece : pieces) {
    std::string row = filter;
    // Every mark is filled, with an empty text where the key does not match. A piece such as
    // "ORDER BY hit ASC" selects only the last option of its row.
    for (const auto& key : kKeys) fill_markup(&row, key[1], selected_if_contains(piece, key[0]));
    rows += row;
  }
  fill_markup(page, "{$filter}", rows);
  return 0;
}

}  // namespace gallery
