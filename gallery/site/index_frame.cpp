/*
 * Builds the index page's frame from a template and snippets, and later sets the finished menus
 * into it. render_index_frame fills in the title, the banner and the menubar it gets from
 * render_index_menubar, which writes slot comments where the menus belong and hands the album menu
 * back separately. The caller fills the remaining placeholders and translates the page before it
 * calls put_menus, so both slots have to survive until then.
 */
#include "site/index_frame.h"

#include <vector>

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "site/album_menu.h"

namespace gallery {
int render_index_menubar(const IndexQuery& query, std::string* out, std::string* album_menu) {
  GalleryState& state = gallery_state();
  bool no_albums = false;
  shown_album_menu(query.category, album_menu, &no_albums);
  std::string menubar = "<ul class=\"menu\" id=\"menuAlbums\">";
  menubar += kAlbumMenuSlot;
  menubar += "</ul>";
  // Left for the tag menu, which depends on the view.
  menubar += kTagMenuSlot;
  menubar += snippet("menubar_specials");

  std::string search = snippet("menubar_menu");
  fill_text(&search, "{$qsearch}", query.q, TextContext::kAttribute);
  // Only an empty search gets the prompt script: with a search in force it would overwrite the
  // text filled in above.
  fill_markup(
      &search, "{$qsearch_prompt}",
      query.q.empty() ? "document.getElementById('qsearchInput').value=qsearch_prompt;" : "");
  menubar += search;

  std::string identification = snippet("menubar_identification");
  fill_text(&identification, "{$USERNAME}", state.user, TextContext::kHtml);
  fill_markup(&identification, "{$page}", no_albums ? "page=photos_add" : "1");
  fill_markup(&identification, "{$li_logout}",
              state.gallery == "public" ? std::string() : snippet("li_logout"));
  menubar += identification;

  *out = std::move(menubar);
  return 0;
}

int render_index_frame(IndexQuery query, std::string* page, std::string* album_menu) {
  GalleryState& state = gallery_state();
  page->clear();
  load_template(kIndexTemplate, page);
  fill_text(page, "{$GALLERY_TITLE}", state.title, TextContext::kHtml);
  fill_markup(page, "{$readonly}", std::to_string(state.read_only));

  std::string banner = snippet("pagebanner");
  fill_text(&banner, "{$gallery_title}", state.title, TextContext::kHtml);
  fill_markup(page, "{$page_banner}", banner);

  std::string menubar;
  render_index_menubar(query, &menubar, album_menu);
  fill_markup(page, "{$menubar}", menubar);
  return 0;
}

void put_menus(std::string* page, std::string_view album_menu, std::string_view tag_menu) {
  // The first slots are the menubar's: nothing before them is a stored
  // text that could hold markup. The tag menu's follows the album menu.
  size_t at = page->find(kAlbumMenuSlot);
  // Without an album slot the tag menu is still placed, searched for from the top.
  if (at == std::string::npos) {
    at = 0;
  } else {
    page->replace(at, kAlbumMenuSlot.size(), album_menu);
    // Resumes behind the inserted menu, so its bytes are not searched: a slot at 500 and a menu of
    // 1000 bytes continue at 1500.
    at += album_menu.size();
  }
  at = page->find(kTagMenuSlot, at);
  if (at != std::string::npos) page->replace(at, kTagMenuSlot.size(), tag_menu);
}

void fill_long_index_frame(std::string* page) {
  // {$CATEGORIES} is left out because compose_index_page puts the long index there after its other
  // fills.
  for (const char* placeholder : {"{$search_rules}", "{$thumbnailscript}", "{$navigationBar}",
                                  "{$calendarBar_html}", "{$THUMBNAILS}", "{$calendar_nav}"})
    fill_markup(page, placeholder, "");
}

}  // namespace gallery
