/*
 * Escapes the title into the "pagebanner" snippet here, because reply_account_page inserts the
 * finished banner as markup.
 */
#include "site/account/page_banner.h"

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"

namespace gallery {

std::string page_banner() {
  std::string banner;
  language_store().get_snippet("pagebanner", &banner);
  fill_text(&banner, "{$gallery_title}", gallery_state().title, TextContext::kHtml);
  return banner;
}

}  // namespace gallery
