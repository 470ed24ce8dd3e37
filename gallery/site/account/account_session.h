// What the account pages share: opening the private gallery for a user
// (name, file key, cipher, language, favorites) and the memory of how that
// user logged in. A user who came in with a mailed one-time password may
// set a new password in the profile without the old one, which they have
// lost; every other session must give the current password.
#pragma once

#include <string>

#include "base/page_request.h"

namespace gallery {

// Logs `user` in with `file_key` and their stored language; `by_token`
// tells how. The earlier user's key and listing are forgotten.
void open_private_gallery(const std::string& user, const std::string& file_key, bool by_token);

// True while the logged-in user came in with a one-time password and has
// not yet chosen a new password.
bool logged_in_by_token();
void clear_logged_in_by_token();

// A form value: URL-decoded, never HTML-escaped (texts are escaped where
// they are shown).
std::string form_value(const char* key, const std::string& body);

// True when the text holds something other than blanks.
bool has_non_blank(const std::string& text);

// The "error_password" block with `message` (trusted markup) in it.
std::string error_block(const std::string& message);

// Fills the title and banner of an account page, resolves its translation
// marks and puts it into the reply as "text/html".
void reply_account_page(std::string page, PageReply* reply);

}  // namespace gallery
