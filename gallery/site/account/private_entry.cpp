#include "site/account/private_entry.h"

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
#include "platform/clock.h"
#include "site/account/account_session.h"
#include "site/index_page.h"
#include "storage/gallery_db.h"
#include "storage/listing_query.h"

namespace gallery {
namespace {

constexpr char kAddPhotosQuery[] = "page=photos_add";
constexpr char kBadLogin[] = "{'Invalid username or password!'|@translate}";
constexpr char kUsersUnreadable[] =
    "{'The list of users cannot be read. Please try again later.'|@translate}";

PageHandler add_photos_page = nullptr;

std::string login_form(const std::string& login, const std::string& error) {
  std::string page;
  load_template(kLoginTemplate, &page);
  fill_text(&page, "{$login}", login, TextContext::kAttribute);
  fill_markup(&page, "{$password}", "");  // a password never goes back into a page
  fill_markup(&page, "{$error_password}", error);
  return page;
}

}  // namespace

void set_add_photos_page(PageHandler handler) { add_photos_page = handler; }

int render_private_entry(PageRequest request, PageReply* reply) {
  GalleryState& state = gallery_state();
  state.criteria = SearchCriteria_init();
  if (state.gallery != "private") return show_start_page(std::move(request), reply);

  std::vector<UserRecord> users;
  int rc = gallery_db().get_users(&users);
  std::string page;
  if (rc != 0) {
    // An unreadable list is not "no users": never offer a new registration.
    page = login_form("", error_block(kUsersUnreadable));
  } else if (users.empty()) {
    load_template(kRegisterTemplate, &page);
    fill_markup(&page, "{$error_login_used}", snippet("error_null"));
  } else {
    page = login_form("", snippet("error_null"));
  }
  reply_account_page(std::move(page), reply);
  return 0;
}

int handle_login(PageRequest request, PageReply* reply) {
  if (gallery_state().gallery != "private") {
    reply_account_page(
        login_form("", error_block("{'Accounts belong to the private gallery.'|@translate}")),
        reply);
    return 1;
  }
  if (request.body.empty()) {
    reply_account_page(login_form("", snippet("error_null")), reply);
    return 1;
  }
  const std::string login = form_value("login=", request.body);
  std::string password = form_value("password=", request.body);
  sodium_memzero(request.body.data(), request.body.size());

  std::vector<UserRecord> users;
  if (gallery_db().get_users(&users) != 0) {
    sodium_memzero(password.data(), password.size());
    reply_account_page(login_form(login, error_block(kUsersUnreadable)), reply);
    return 1;
  }
  const int64_t now = platform::current_unix_time();
  const UserRecord* match = nullptr;
  bool by_token = false;
  bool refused = false;  // a one-time password that could not be spent
  // An empty password never matches anything (the secret checks refuse it).
  for (const UserRecord& row : users) {
    if (row.username != login) continue;
    if (verify_password(password, row.password)) {
      match = &row;
      by_token = false;
      if (!is_password_hash(row.password)) {
        // A value stored before hashing: from now on only its hash is kept.
        UserRecord update = UserRecord_init();
        update.username = row.username;
        update.password = hash_password(password);
        // Best effort (a failure is logged): the login stands on the password
        // just checked, and the hash is stored at a later login.
        if (!update.password.empty()) (void)gallery_db().updte_users(update);
      }
    } else if (verify_one_time_token(password, row.token, now)) {
      UserRecord spend;
      spend.username = row.username;
      spend.token = "0";  // stored as "no pending one-time password"
      if (gallery_db().updte_users(spend) != 0) {
        // It would stay good for ever: refuse this login instead.
        refused = true;
        continue;
      }
      match = &row;
      by_token = true;
    }
  }
  sodium_memzero(password.data(), password.size());
  if (!match || refused) {
    reply_account_page(login_form(login, error_block(kBadLogin)), reply);
    return 1;
  }
  open_private_gallery(match->username, match->enckey, by_token);
  return 0;
}

int show_start_page(PageRequest request, PageReply* reply) {
  GalleryState& state = gallery_state();
  if (state.cached_categories().empty() && add_photos_page) {
    PageRequest admin = request;
    admin.path = "admin.html";
    admin.query = kAddPhotosQuery;
    admin.body.clear();
    add_photos_page(std::move(admin), reply);
    return 0;
  }
  HistoryRecord view;
  view.date = platform::current_unix_time();
  view.user_id = state.user;
  if (gallery_db().add_history(view) == 8) state.read_only = 8;
  render_index_page(std::move(request), reply);
  return 0;
}

}  // namespace gallery
