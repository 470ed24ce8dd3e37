// The frame of the administration pages (AdminPageParts::fill_admin_frame).
#include <ctime>
#include <string>
#include <vector>

#include "admin/admin_page_parts.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "platform/clock.h"
#include "storage/gallery_db.h"

namespace gallery {
namespace {

// The menu entry that a page highlights; "" for none.
const char* highlighted_marker(const std::string& page_name) {
  // A marker is literal text in the menu snippet that fill_admin_frame swaps for a class
  // attribute. Pages may share one: cat_move and album both light up the cat_list entry.
  struct Row {
    const char* page;
    const char* marker;
  };
  // clang-format off
  static constexpr Row kRows[] = {
      {"", "g='dashboard'"},          {"photos_add", "g='photos_add'"},
      {"tags", "g='tags'"},           {"cat_list", "g='cat_list'"},
      {"cat_move", "g='cat_list'"},   {"album", "g='cat_list'"},
      {"batch_manager", "g='global'"}, {"configuration", "g='configuration'"},
      {"stats", "g='stats'"},
  };
  // clang-format on
  for (const Row& row : kRows) {
    if (page_name == row.page) return row.marker;
  }
  // A name outside the table highlights nothing; the dashboard entry is marked for the empty name
  // only.
  return "";
}

}  // namespace

// "year=" and the current year of the local clock.
std::string current_year_query() {
  const time_t now = static_cast<time_t>(platform::current_unix_time());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 125 gives "year=2025". With localtime_r the year changes at local
  // midnight, not at midnight UTC.
  return "year=" + std::to_string(local.tm_year + 1900);
}

// Fills placeholders that *page already holds, so the page's template must be loaded before this
// call. Head and menu are completed as separate texts and then inserted.
int AdminPageParts::fill_admin_frame(std::string page_name, std::string* page) {
  GalleryState& state = gallery_state();
  fill_text(page, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(page, "{$error_readonly}", state.read_only ? snippet("error_readonly") : "");
  fill_markup(page, "{$readonly}", std::to_string(state.read_only));

  std::string head = snippet("admin_head");
  fill_text(&head, "{$USERNAME}", state.user, TextContext::kHtml);
  fill_markup(&head, "{$admin_head_logout}",
              state.gallery == "private" ? snippet("admin_head_logout") : "");
  // The title is filled again here because the fill on *page ran before the head was part of it.
  fill_text(&head, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(page, "{$admin_head}", head);

  std::string menu = snippet("admin_menubar");
  fill_markup(&menu, "{yearmonth}", current_year_query());

  // The caddie belongs to the user who is shown the page.
  std::vector<StringPair> caddie;
  gallery_db().get_caddies(state.user, "", &caddie);
  const int in_caddie = static_cast<int>(caddie.size());
  std::string caddie_entry;
  // An empty caddie leaves the entry empty and so drops it from the menu, while the page's own
  // counter below is still filled, with 0.
  if (in_caddie != 0) {
    caddie_entry = snippet("menubar_in_caddie");
    fill_markup(&caddie_entry, "{$NB_PHOTOS_IN_CADDIE}", std::to_string(in_caddie));
  }
  fill_markup(&menu, "{$menubar_in_caddie}", caddie_entry);
  fill_markup(page, "{$caddie_photos}", std::to_string(in_caddie));
  fill_markup(&menu, "{$menubar_last_import}", "");

  const int orphans = state.orphan_count();
  std::string orphan_entry;
  if (orphans > 0) {
    orphan_entry = snippet("menubar_no_album");
    fill_markup(&orphan_entry, "{$NB_PHOTOS_NO_ALBUM}", std::to_string(orphans));
  }
  fill_markup(&menu, "{$menubar_no_album}", orphan_entry);

  const std::string marker = highlighted_marker(page_name);
  // The chosen marker has to be replaced before the clean-up loop, which would otherwise remove it
  // and leave no entry highlighted.
  if (!marker.empty()) fill_markup(&menu, marker, "class=\"meun-selected\"");
  static constexpr const char* kMarkers[] = {
      "g='dashboard'", "g='photos_add'", "g='tags'",   "g='cat_list'",      "g='last_import'",
      "g='caddie'",    "g='no_album'",   "g='global'", "g='configuration'", "g='stats'",
  };
  // Runs after the caddie and orphan entries are in the menu, so that markers inside them go too.
  // A new marker in kRows must also be listed in kMarkers, or it stays in the menu of every page
  // that does not highlight it.
  for (const char* left : kMarkers) fill_markup_all(&menu, left, "");
  fill_markup(page, "{$menubar}", menu);
  return 0;
}

}  // namespace gallery
