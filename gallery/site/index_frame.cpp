#include "site/index_frame.h"

#include <vector>

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/tag_menubar.h"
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
  menubar += "{$menubar_tags}";
  menubar += snippet("menubar_specials");

  std::string search = snippet("menubar_menu");
  fill_text(&search, "{$qsearch}", query.q, TextContext::kAttribute);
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

void put_album_menu(std::string* page, std::string_view album_menu) {
  // The first slot is the menubar's: nothing before it is a stored text
  // that could hold markup.
  fill_markup(page, kAlbumMenuSlot, album_menu);
}

void fill_long_index_frame(std::string* page) {
  for (const char* placeholder : {"{$search_rules}", "{$thumbnailscript}", "{$navigationBar}",
                                  "{$calendarBar_html}", "{$THUMBNAILS}", "{$calendar_nav}"})
    fill_markup(page, placeholder, "");
  std::string tags;
  tag_menubar_all(&tags);
  fill_markup(page, "{$menubar_tags}", tags);
}

}  // namespace gallery
