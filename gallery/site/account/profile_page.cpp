/*
 * Takes a posted profile form through up to three saves and shows the form again when one is
 * refused. render_profile runs them in order: the account row (private gallery), gallery.ini, then
 * the user's language. Each runs only while the shared message string is empty, and a later
 * failure does not undo an earlier save. That string is also the error list that profile_form puts
 * into the form, which show_profile_page sets into the index frame.
 */
#include "site/account/profile_page.h"

#include <errno.h>
#include <sodium.h>

#include <vector>

#include "base/log_file.h"
#include "base/string_util.h"
#include "core/account_secrets.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_title.h"
#include "pages/tag_menubar.h"
#include "pages/translation_marks.h"
#include "platform/clock.h"
#include "platform/durable_file.h"
#include "platform/ini_file.h"
#include "site/account/account_mail.h"
#include "site/account/account_session.h"
#include "site/index_frame.h"
#include "storage/gallery_db.h"
#include "storage/statement.h"
#include "storage/wipe_secret.h"

namespace gallery {
namespace {

constexpr char kWrongPassword[] = "<li>{'Current password is wrong'|@translate}</li>";
constexpr char kMismatch[] = "<li>{'The passwords do not match'|@translate}</li>";
constexpr char kBadMail[] =
    "<li>{'mail address must be like xxx@yyy.eee (example : jack@altern.org)'|@translate}</li>";
constexpr char kNotSaved[] = "<li>{'The change could not be saved.'|@translate}</li>";
// The account's change is in force when only the settings file failed: the
// page must not let the user believe the old password still holds.
constexpr char kOnlyAccountSaved[] =
    "<li>{'The new password and mail address are saved, but the default gallery could not be "
    "saved.'|@translate}</li>";
constexpr char kBadLanguage[] = "<li>{'Unknown language'|@translate}</li>";

// The last row with the name wins; null when none has it. The result points into `users`, so it
// holds only while that vector lives unchanged.
const UserRecord* find_user(const std::vector<UserRecord>& users, const std::string& name) {
  const UserRecord* found = nullptr;
  for (const UserRecord& row : users)
    if (row.username == name) found = &row;
  return found;
}

// The account changes of the private gallery, the password and the mail
// address as one change; appends error items. True when one was stored.
bool apply_account_changes(const std::string& body, std::string* messages) {
  const GalleryState& state = gallery_state();
  std::string current = form_value("password=", body);
  std::string fresh = form_value("use_new_pwd=", body);
  std::string confirmation = form_value("passwordConf=", body);
  std::string mail = form_value("mail_address=", body);
  for (std::string* text : {&current, &fresh, &confirmation, &mail}) trim_chars(" \t", text);

  std::vector<UserRecord> users;
  // A failed read leaves `row` null, which below refuses a new password and makes the mail address
  // count as unchanged.
  const bool read = gallery_db().get_users(&users) == 0;
  const UserRecord* row = read ? find_user(users, state.user) : nullptr;
  // A user who came in with a one-time password no longer has the old one
  // (and the one-time password is spent): the login itself stands for it.
  const bool by_token = logged_in_by_token();
  const bool current_ok = by_token || (row && verify_password(current, row->password));

  // Filling in either field asks for a password change, so a lone confirmation is not ignored: an
  // empty new password against "abc" adds kMismatch.
  if (!fresh.empty() || !confirmation.empty()) {
    if (current.empty() && !by_token) *messages += kWrongPassword;
    if (fresh != confirmation) *messages += kMismatch;
    if (messages->empty() && !has_non_blank(fresh)) *messages += kMismatch;
  }
  // An empty address field keeps the stored address, and an unchanged one needs no password.
  const bool mail_changes = row && !mail.empty() && mail != row->mail_address;
  if (messages->empty() && mail_changes) {
    // The recovery address moves only with the current password.
    if (!is_mail_address(mail)) {
      *messages += kBadMail;
    } else if (!current_ok) {
      *messages += kWrongPassword;
    }
  }
  // After a one-time login current_ok is true even with a null row, hence the test of both. Past
  // this line a change to store implies a non-null row, since mail_changes requires one too.
  if (messages->empty() && !fresh.empty() && (!row || !current_ok)) *messages += kWrongPassword;
  bool stored = false;
  if (messages->empty() && (!fresh.empty() || mail_changes)) {
    // Both updates share one transaction, and commit is reached only when each requested update
    // succeeded: a new password does not stay without the address posted with it.
    Transaction change(gallery_db().handle());
    int rc = change.status();
    UserRecord update = UserRecord_init();
    update.username = row->username;
    if (rc == SQLITE_OK && !fresh.empty()) {
      update.password = hash_password(fresh);
      // An empty hash counts as a failure, so it is never stored as the password.
      rc = update.password.empty() ? SQLITE_ERROR : gallery_db().updte_users(update);
    }
    if (rc == SQLITE_OK && mail_changes) {
      update.password.clear();
      update.mail_address = mail;
      rc = gallery_db().updte_users(update);
    }
    if (rc == SQLITE_OK) rc = change.commit();
    stored = rc == SQLITE_OK;
    if (!stored) *messages += kNotSaved;
    // Only a stored new password ends the one-time state; after a change of address alone the user
    // can still set a password without the old one.
    if (stored && !fresh.empty()) clear_logged_in_by_token();
    wipe_secret(&update.password);
  }
  wipe_secret(&current);
  wipe_secret(&fresh);
  wipe_secret(&confirmation);
  return stored;
}

// Compares exact ids, so a posted value cannot select a language the table lacks; an empty list
// gives false.
bool is_listed_language(const std::string& id) {
  std::vector<LanguageRecord> languages;
  gallery_db().get_Language("", &languages);
  for (const LanguageRecord& language : languages)
    if (language.id == id) return true;
  return false;
}

// Fills the form from the stored state, not from the posted fields, so a refused address is
// replaced by the stored one. `messages` goes in as markup: its parts must already be escaped.
std::string profile_form(const std::string& messages) {
  const GalleryState& state = gallery_state();
  std::string form = snippet("form_profile");
  fill_markup(
      &form, "{$errors}",
      messages.empty() ? std::string() : "<div class=\"errors\">  <ul>" + messages + "</ul></div>");
  if (state.gallery == "private") {
    std::vector<UserRecord> users;
    gallery_db().get_users(&users);
    const UserRecord* row = find_user(users, state.user);
    std::string fieldset = snippet("fieldset_reset");
    fill_text(&fieldset, "{$uername}", state.user, TextContext::kHtml);
    fill_text(&fieldset, "{$email}", row ? row->mail_address : "", TextContext::kAttribute);
    fill_text(&fieldset, "{$enckey}", row ? row->enckey : "", TextContext::kHtml);
    // After a one-time password the current one is not asked for.
    const char* hidden = "style=\"display:none;\"";
    const bool by_token = logged_in_by_token();
    fill_markup(&fieldset, "o='onetime'", by_token ? "" : hidden);
    fill_markup(&fieldset, "o='currentpwd'", by_token ? hidden : "");
    fill_markup(&form, "{$fieldset_reset}", fieldset);
  } else {
    fill_markup(&form, "{$fieldset_reset}", "");
  }
  std::string choice = snippet("default_gallery");
  // Only the value 1 selects public, and 1 is also the fallback passed here. The 0 that
  // render_profile writes for a private default selects the other option.
  const bool public_default =
      platform::read_ini_int(default_gallery_file(), "gallery", "pub_default", 1) == 1;
  replace_first("g='pub'", public_default ? "selected=\"selected\"" : "", &choice);
  replace_first("g='prv'", public_default ? "" : "selected=\"selected\"", &choice);
  fill_markup(&form, "{$default_gallery}", choice);

  std::vector<LanguageRecord> languages;
  gallery_db().get_Language("", &languages);
  const std::string current = language_store().current_language();
  std::string options;
  for (const LanguageRecord& language : languages) {
    options += "<option value=\"" + escape_for(language.id, TextContext::kAttribute) + "\"";
    if (language.id == current) options += " selected=\"selected\"";
    options += ">" + escape_for(language.name, TextContext::kHtml) + "</option>";
  }
  fill_markup(&form, "{$all_option}", options);
  return form;
}

}  // namespace

std::string default_gallery_file() {
  std::string root;
  root_folder_ansi(&root);
  return root + "/data/public/db/gallery.ini";
}

// An empty body just shows the form and saves nothing. `request` is taken by value, so its body
// can be wiped here before the function returns.
int render_profile(PageRequest request, std::string* html) {
  html->clear();
  GalleryState& state = gallery_state();
  std::string messages;
  if (!request.body.empty()) {
    // The order of the && matters: password and mail fields posted in the public gallery are not
    // looked at.
    const bool account_stored =
        state.gallery == "private" && apply_account_changes(request.body, &messages);
    if (messages.empty()) {
      // Anything but "true", a missing field included, makes the private gallery the default, so
      // each post has to carry this field.
      const bool public_default = form_value("gallery=", request.body) == "true";
      if (platform::write_ini_string(default_gallery_file(), "gallery", "pub_default",
                                     public_default ? "1" : "0") != platform::IniResult::kIniOk) {
        // errno is turned into text before the log line is written, as that write could change it.
        const std::string cause = platform::write_error_text(errno);
        write_log_line("profile\tgallery.ini\t" + cause);
        messages += account_stored ? kOnlyAccountSaved : kNotSaved;
        messages += "<li>" + escape_for(cause, TextContext::kHtml) + "</li>";
      }
    }
    const std::string language = form_value("language=", request.body);
    if (messages.empty() && !language.empty() && language != language_store().current_language()) {
      if (!is_listed_language(language)) {
        messages += kBadLanguage;
      } else {
        UserInfoRecord info;
        info.user_id = state.gallery == "private" ? state.user : "admin";
        info.language = language;
        info.lastmodified = platform::current_unix_time();
        // The running language switches only once the row is stored, so it does not run ahead of
        // the database.
        if (gallery_db().add_user_info(info) == 0) {
          language_store().set_language(language);
        } else {
          messages += kNotSaved;
        }
      }
    }
    wipe_secret(&request.body);
    if (messages.empty()) return 1;
  }
  *html = profile_form(messages);
  return 0;
}

bool show_profile_page(const PageRequest& request, const IndexQuery& query, PageReply* reply) {
  std::string html;
  if (render_profile(request, &html) == 1) return false;
  std::string page;
  IndexQuery frame_query = query;
  frame_query.body.clear();  // no form body outlives the request
  std::string album_menu;
  render_index_frame(frame_query, &page, &album_menu);
  for (const char* placeholder : {"{$thumbnailscript}", "{$navigationBar}", "{$search_rules}",
                                  "{$calendarBar_html}", "{$CATEGORIES}", "{$calendar_nav}",
                                  "{$calendarViews}", "{$calendarTitle}", "{$categoryActions}"})
    fill_markup(&page, placeholder, "");
  translate_marks(&html);
  fill_markup(&page, "{$THUMBNAILS}", html);
  std::string title;
  build_page_title(&title, "index.html", frame_query, "", 0);
  fill_markup(&page, "{$title}", title);
  translate_marks(&page);
  std::string tags;
  tag_menubar_all(&tags);
  // The menus go in after the last translate_marks call, so album and tag names are not searched
  // for marks here.
  put_menus(&page, album_menu, tags);
  reply->body = std::move(page);
  reply->content_type = "text/html";
  return true;
}

}  // namespace gallery
