#include "site/account/account_pages.h"

#include <sodium.h>

#include <vector>

#include "base/string_util.h"
#include "core/account_secrets.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/resource_ids.h"
#include "pages/template_loader.h"
#include "pages/translation_marks.h"
#include "platform/clock.h"
#include "site/account/account_mail.h"
#include "site/account/account_session.h"
#include "site/account/settings_cipher.h"
#include "storage/gallery_db.h"
#include "storage/wipe_secret.h"

namespace gallery {
namespace {

constexpr char kBlanks[] = " \t";
constexpr char kPrivateOnly[] = "Accounts belong to the private gallery.";
constexpr char kMailSettingsWhere[] =
    "Only a logged-in user sets the outgoing mail server: log in, open your profile and follow "
    "Outgoing mail server (SMTP) settings. One-time passwords are mailed only through settings "
    "stored that way.";

std::string li(const char* key) { return std::string("{'") + key + "'|@translate}"; }

int reply_registration_form(const std::string& message, PageReply* reply) {
  std::string page;
  load_template(kRegisterTemplate, &page);
  fill_markup(&page, "{$error_login_used}", message);
  reply_account_page(std::move(page), reply);
  return 1;
}

void reply_forgot_page(const std::string& message, PageReply* reply) {
  std::string page;
  load_template(kForgotTemplate, &page);
  fill_markup(&page, "{$error_email}", message);
  reply_account_page(std::move(page), reply);
}

// A text put into the mail: one line.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

bool is_one_line(const std::string& text) {
  for (const char c_byte : text) {
    const unsigned char c = static_cast<unsigned char>(c_byte);
    if (c < ' ' || c == 0x7f) return false;
  }
  return true;
}

std::string trimmed(std::string text) {
  trim_chars(kBlanks, &text);
  return text;
}

// The message block of a send, and the one-time password stored after a
// successful one.
std::string mail_one_time_password(const UserRecord& user, const std::string& entered) {
  std::string otp = new_one_time_password();
  if (otp.empty()) return error_block(li("The one-time password could not be made."));
  std::string text;
  load_template(kAccountMailText, &text);
  replace_first("%TONAME%", one_line(entered), &text);
  replace_first("%userid%", one_line(user.username), &text);
  replace_first("%token%", otp, &text);

  SmtpSettings settings;
  std::string status;
  settings.send_account_mail(user.mail_address, text, &status);
  wipe_secret(&text);
  std::string block;
  if (status == kMailNoServer) {
    block = snippet("null_smtp") + error_block(li(kMailSettingsWhere));
  } else if (status == kMailSent) {
    UserRecord update;
    update.username = user.username;
    update.token =
        one_time_token_text(otp, platform::current_unix_time() + kOneTimePasswordLifetime);
    if (update.token.empty() || gallery_db().updte_users(update) != 0) {
      // The mailed password would not work: say so rather than "Successful".
      block = error_block(li("The one-time password could not be stored. Please try again."));
    } else {
      block = snippet("forgot_info");
    }
  } else {
    block = error_block(escape_for(status, TextContext::kHtml));
  }
  wipe_secret(&otp);
  return block;
}

// The mail settings form with the given server and user name; the password
// field is always empty.
std::string smtp_box(const std::string& server, const std::string& username) {
  std::string box;
  load_template(kSmtpTemplate, &box);
  fill_text(&box, "{$tbHost}", server, TextContext::kAttribute);
  fill_text(&box, "{$tbUsername}", username, TextContext::kAttribute);
  fill_markup(&box, "{$tbPassword}", "");
  return box;
}

}  // namespace

int handle_registration(PageRequest request, PageReply* reply) {
  if (gallery_state().gallery != "private")
    return reply_registration_form(error_block(li(kPrivateOnly)), reply);
  if (request.body.empty()) return reply_registration_form(snippet("error_null"), reply);
  const std::string login = form_value("login=", request.body);
  std::string password = form_value("password=", request.body);
  std::string confirmation = form_value("password_conf=", request.body);
  const std::string mail = trimmed(form_value("mail_address=", request.body));
  std::string key = form_value("enckey=", request.body);
  wipe_secret(&request.body);
  struct Wipe {
    std::string* a;
    std::string* b;
    std::string* c;
    ~Wipe() {
      wipe_secret(a);
      wipe_secret(b);
      wipe_secret(c);
    }
  } wipe_on_return{&password, &confirmation, &key};

  std::vector<UserRecord> users;
  if (gallery_db().get_users(&users) != 0)
    return reply_registration_form(
        error_block(li("The list of users cannot be read. Please try again later.")), reply);
  // Only the first user registers alone; later ones are added by a
  // logged-in user.
  if (!users.empty() && gallery_state().user.empty())
    return reply_registration_form(error_block(li("Please log in to add a user.")), reply);
  // The page's script checks the same; the server does not rely on it.
  if (!has_non_blank(login) || !is_one_line(login))
    return reply_registration_form(error_block(li("Please, enter a login")), reply);
  if (!has_non_blank(password))
    return reply_registration_form(
        error_block(li("Password is missing. Please enter the password.")), reply);
  if (password != confirmation)
    return reply_registration_form(error_block(li("The passwords do not match")), reply);
  if (!has_non_blank(key))
    return reply_registration_form(error_block(li("Please enter an encryption key")), reply);
  if (!mail.empty() && !is_mail_address(mail))
    return reply_registration_form(
        error_block(li("mail address must be like xxx@yyy.eee (example : jack@altern.org)")),
        reply);
  for (const UserRecord& row : users)
    if (row.username == login) return reply_registration_form(snippet("error_login_used"), reply);

  UserRecord user;
  user.username = login;
  user.password = hash_password(password);
  user.mail_address = mail;
  user.enckey = key;
  if (user.password.empty() || gallery_db().add_users(user) != 0) {
    // Nobody is logged in: files enciphered now would have a key stored nowhere.
    wipe_secret(&user.enckey);
    return reply_registration_form(
        error_block(li("The account could not be stored. Please try again.")), reply);
  }
  UserInfoRecord info;
  info.user_id = login;
  info.language = gallery_state().language;
  info.lastmodified = platform::current_unix_time();
  // Best effort (a failure is logged): the account is stored and usable; this
  // row only keeps the language and the time of the last change.
  (void)gallery_db().add_user_info(info);
  open_private_gallery(login, key, false);
  wipe_secret(&user.enckey);
  return 0;
}

int handle_forgot_password(PageRequest request, PageReply* reply) {
  if (gallery_state().gallery != "private") {
    reply_forgot_page(error_block(li(kPrivateOnly)), reply);
    return 0;
  }
  if (request.body.empty()) {
    reply_forgot_page(snippet("error_null"), reply);
    return 0;
  }
  const std::string entered = form_value("username_or_email=", request.body);
  std::vector<UserRecord> users;
  gallery_db().get_users(&users);
  const UserRecord* match = nullptr;
  if (!entered.empty()) {
    for (const UserRecord& row : users)
      if (row.username == entered || row.mail_address == entered) match = &row;
  }
  std::string block;
  if (!match) {
    block = snippet("error_email");
  } else if (match->mail_address.empty()) {
    block = snippet("null_email");
    translate_marks(&block);
    replace_first("%s", escape_for(entered, TextContext::kHtml), &block);
  } else {
    block = mail_one_time_password(*match, entered);
  }
  reply_forgot_page(block, reply);
  return 0;
}

int handle_smtp_settings(PageRequest request, PageReply* reply) {
  if (gallery_state().gallery != "private") {
    reply_forgot_page(error_block(li(kPrivateOnly)), reply);
    return 0;
  }
  SmtpSettings stored;
  const bool logged_in = !gallery_state().user.empty();
  if (request.body.empty() && !logged_in) {
    // The box says where the settings are made, and shows none of them.
    reply->body = snippet("smtp_where");
    translate_marks(&reply->body);
    reply->content_type = "text/html";
    return 0;
  }
  if (request.body.empty()) {
    reply->body = smtp_box(stored.server, stored.username);
    translate_marks(&reply->body);
    reply->content_type = "text/html";
    return 0;
  }
  const std::string host = trimmed(form_value("tbHost=", request.body));
  const std::string user = trimmed(form_value("tbUsername=", request.body));
  std::string password = form_value("tbPassword=", request.body);
  wipe_secret(&request.body);

  std::string block;
  bool saved = false;
  MailServer parsed;
  if (!logged_in) {
    // Otherwise anyone at the login page could send the mail, one-time
    // password included, through a server of their choosing.
    block = error_block(li("Please log in to change the mail settings.") + " " +
                        li(kMailSettingsWhere));
  } else if (host.empty() || !parse_mail_server(host, &parsed) ||
             parsed.host == kPlaceholderMailServer) {
    block = error_block(escape_for(kMailBadServer, TextContext::kHtml));
  } else if (user.empty() || !is_one_line(user)) {
    block = error_block(li("Please enter SMTP username"));
  } else if (!is_mail_address(user)) {
    // The server would take it, but the mail is sent from this address.
    block =
        error_block(li("SMTP username: enter the mail address of the SMTP account; the "
                       "mail is sent from it."));
  } else {
    std::string enciphered;
    if (!password.empty()) {
      enciphered = encipher_setting(password);
    } else if (host == stored.server && user == stored.username) {
      enciphered = stored.password;  // unchanged server: the stored password stays
    }
    // A changed server never receives the password stored for another one.
    int rc = gallery_db().add_configs({{"smtp.servr", host},
                                       {"smtp.sender", ""},
                                       {"smtp.username", user},
                                       {"smtp.password", enciphered},
                                       {kMailStoredBySetting, gallery_state().user}});
    saved = rc == 0;
    block =
        saved ? snippet("smtp_saved") : error_block(li("The mail settings could not be saved."));
  }
  // A refused form comes back open, with the server and the user name as
  // they were typed (the password is typed again: it never goes into a page).
  if (logged_in && !saved) block += smtp_box(host, user);
  wipe_secret(&password);
  reply_forgot_page(block, reply);
  return 0;
}

}  // namespace gallery
