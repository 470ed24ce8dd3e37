/*
 * Switches the shared gallery state to one user's private gallery and gives the account handlers
 * their form and page helpers. Handlers read fields with form_value, then either open the gallery
 * or send an error_block through reply_account_page. The token flag lives here, and each opening
 * overwrites it.
 */
#include "site/account/account_session.h"

#include <sodium.h>

#include "base/string_util.h"
#include "core/file_cipher.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "site/account/page_banner.h"
#include "site/index_session.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

bool by_token_login = false;

}  // namespace

void open_private_gallery(const std::string& user, const std::string& file_key, bool by_token) {
  GalleryState& state = gallery_state();
  state.forget_file_key();
  state.set_gallery_and_user("private", user);
  state.file_key = file_key;
  // Takes no key argument, so the new file_key must already be in the state.
  file_cipher().rekey_file_cipher();
  by_token_login = by_token;

  UserInfoRecord info;
  gallery_db().get_user_info(user, &info);
  // A user with no stored language gets "en".
  language_store().set_language(info.language.empty() ? "en" : info.language);

  // Nothing of an earlier visitor's listing, albums or favorites stays.
  state.clear_gallery_caches();
  index_session().reset_index_session();
  image_db().set_favorites_user(user);
  state.load_favorites();
}

bool logged_in_by_token() { return by_token_login && !gallery_state().user.empty(); }
void clear_logged_in_by_token() { by_token_login = false; }

// The key includes its equals sign, as in "login="; a posted "a%20b" returns "a b".
std::string form_value(const char* key, const std::string& body) {
  std::string value = query_value(key, body);
  url_decode_form(&value, 0);
  return value;
}

bool has_non_blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string error_block(const std::string& message) {
  std::string block = snippet("error_password");
  fill_markup(&block, "{$err}", message);
  return block;
}

void reply_account_page(std::string page, PageReply* reply) {
  fill_text(&page, "{$GALLERY_TITLE}", gallery_state().title, TextContext::kHtml);
  fill_markup(&page, "{$page_banner}", page_banner());
  // Runs after the fills, so marks inside the banner and error blocks are translated too.
  translate_marks(&page);
  reply->body = std::move(page);
  reply->content_type = "text/html";
}

}  // namespace gallery
