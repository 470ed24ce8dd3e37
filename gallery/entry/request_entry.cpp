#include "entry/request_entry.h"

#include <curl/curl.h>

#include <atomic>

#include "admin/batch/batch_manager_state.h"
#include "base/pseudo_hosts.h"
#include "base/string_util.h"
#include "core/first_reads.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "core/start_sweep.h"
#include "entry/page_dispatch.h"
#include "entry/route_table.h"
#include "pages/language_store.h"
#include "pages/resource_ids.h"
#include "platform/account_name.h"
#include "platform/local_buffer.h"
#include "platform/time_zone.h"
#include "site/album_menu.h"
#include "site/content_reset.h"
#include "site/zip/zip_build.h"
#include "storage/database_connection.h"
#include "storage/gallery_db.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

constexpr char kPublic[] = "public";
constexpr char kPrivate[] = "private";
constexpr char kEmptyReplyType[] = "application/x-javascript";

// Set once "init" has filled the route table: before it no page exists, not
// even the ones answered without the request mutex.
std::atomic<bool> pages_open{false};

bool is_index_path(const std::string& path) {
  return path == "/" || path.empty() || path == "/index.html";
}

// Forgets who was logged in, and with them their file key: after a running
// private archive build has stopped, which deciphers with that key.
void log_out() {
  remove_private_archive();
  GalleryState& state = gallery_state();
  state.user.clear();
  state.forget_file_key();
}

// The path rules of the private gallery: "/a.html" logs out; while nobody is
// logged in, everything but the two account pages of the index becomes the
// login page.
void apply_private_path_rules(PageRequest* request) {
  if (request->path == "/a.html") {
    log_out();
    return;
  }
  bool account_page = is_index_path(request->path) &&
                      (request->query == "act=forgot" || request->query == "act=smtp");
  if (gallery_state().user.empty() && !account_page) request->path = "/a.html";
}

// Copies the reply into two host-owned buffers. False (nothing allocated)
// when memory runs out.
bool hand_over(PageReply* reply, char** out_body, char** out_type) {
  if (reply->content_type.empty()) reply->content_type = kEmptyReplyType;
  char* body = platform::local_alloc_text(reply->body);
  char* type = platform::local_alloc_text(reply->content_type);
  if (!body || !type) {
    platform::local_free(body);
    platform::local_free(type);
    return false;
  }
  *out_body = body;
  *out_type = type;
  return true;
}

PageRequest split_into_request(const char* url) {
  PageRequest request;
  split_request_url(url ? url : "", &request.host, &request.path, &request.query);
  return request;
}

}  // namespace

void run_control_request(const std::string& query) {
  std::string act;
  get_query_param("act=", &act, query, 0);
  if (act == "init") {
    curl_global_init(CURL_GLOBAL_ALL);
    fill_route_table();
    link_pages();
    LanguageStore& store = language_store();
    store.load_snippet_file(kCommonSnippets);
    store.load_snippet_file(kIndexSnippets);
    store.load_snippet_file(kPictureSnippets);
    store.load_snippet_file(kAdminSnippets);
    pages_open = true;
  } else if (act == "uinit") {
    curl_global_cleanup();
  } else if (act == "backup") {
    // A reader still open would keep the journal from being emptied for
    // the file copy.
    stop_first_reads();
    (void)database_connection().backup_database();  // the host is told nothing either way
  }
}

bool pass_get_gate(PageRequest* request) {
  const std::string& gallery = gallery_state().gallery;
  bool host_matches;
  if (gallery == kPublic) {
    host_matches = request->host == kPublicPseudoHost;
  } else if (gallery == kPrivate) {
    host_matches = request->host == kPrivatePseudoHost;
    apply_private_path_rules(request);
  } else {
    return true;  // no gallery selected yet, or one without a gate
  }
  if (host_matches) return true;
  if (request->query != "fromviewer=prv") return false;
  // Arriving from the viewer: switch, then pass the private rules like any
  // other private request (nobody is logged in after a switch).
  select_gallery_named(kPrivate);
  if (gallery_state().gallery == kPrivate) apply_private_path_rules(request);
  return true;
}

bool pass_post_gate(const PageRequest& request) {
  const GalleryState& state = gallery_state();
  if (state.gallery == kPublic) return request.host == kPublicPseudoHost;
  if (state.gallery != kPrivate) return true;
  if (request.host != kPrivatePseudoHost) return false;
  if (!state.user.empty()) return true;
  const std::string& q = request.query;
  return is_index_path(request.path) &&
         (q == "act=login" || q == "act=register" || q == "act=forgot" || q == "act=smtp");
}

long select_gallery_named(const char* name_argument) {
  std::string name = name_argument ? name_argument : "";
  // Only the two galleries exist; any other name changes nothing (and, as
  // every switch, reports nothing).
  if (name != kPublic && name != kPrivate) return 0;
  GalleryState& state = gallery_state();
  if (state.gallery == name) return 0;
  // The private archive holds deciphered media: it never outlives the visit.
  remove_private_archive();
  // SQLITE_CANTOPEN: the installed database cannot be opened for writing; go on with
  // read-only copies.
  DatabaseConnection& connection = database_connection();
  // The reads ahead of the former database end, and the statements kept
  // for its handle go, before it is closed.
  stop_first_reads();
  image_db().set_handle(nullptr);
  if (connection.open_gallery(name) == SQLITE_CANTOPEN) {
    connection.use_appdata_copies();
    connection.open_gallery(name);
  }
  sqlite3* handle = connection.handle();
  image_db().set_handle(handle);
  gallery_db().set_handle(handle);
  // What a process that died left of this gallery's writes goes before
  // anything reads the gallery (once per process).
  sweep_gallery_at_start(name, image_db());

  std::string user = name == kPublic ? platform::account_name() : std::string();
  // A new gallery starts without the previous user's key.
  state.forget_file_key();
  state.gallery = name;
  state.load_gallery_settings();

  UserInfoRecord info;
  gallery_db().get_user_info("", &info);
  std::string language = info.language.empty() ? state.language : info.language;

  // Day stamps follow the local date: re-date them when the zone changed.
  int bias = platform::time_zone_bias_minutes();
  if (bias != state.time_zone_bias) {
    state.time_zone_bias = bias;
    // A failure is logged and retried at the next switch: the database keeps
    // the old bias until the days are re-dated.
    (void)image_db().update_images_byzone(bias);
  }
  state.set_gallery_and_user(name, user);
  language_store().set_language(language);
  state.clear_gallery_caches();
  // A new gallery: no listing shown yet, and no day counts of the old one.
  reset_after_content_change();
  batch_manager_state().reset();  // its ids and filter belong to the gallery left
  image_db().set_favorites_user(user);
  state.load_favorites();
  // The first pages' whole-gallery reads start now, beside the host's own
  // start and the browser's first request.
  start_first_reads(handle, image_db().order_criteria());
  return 0;
}

bool answer_get_without_lock(const char* url, char** out_body, char** out_type, long* result) {
  if (!url || !pages_open) return false;
  PageRequest request = split_into_request(url);
  if (request.host != kPublicPseudoHost && request.host != kPrivatePseudoHost) return false;
  if (!is_index_path(request.path)) return false;
  std::string act;
  get_query_param("act=", &act, request.query, 0);
  PageReply reply;
  if (act == "process_zip") {
    zip_progress_reply(&reply);
  } else if (act == "cancel_zip") {
    zip_cancel_reply(&reply);
  } else {
    return false;
  }
  *result = out_body && out_type && hand_over(&reply, out_body, out_type) ? 0 : 1;
  return true;
}

long answer_get(const char* url, const char* caller_tag, char** out_body, char** out_type) {
  PageRequest request = split_into_request(url);
  request.caller_tag = caller_tag ? caller_tag : "";
  if (request.path == "c.html") {
    run_control_request(request.query);
    return 0;
  }
  if (!out_body || !out_type) return 1;
  if (!pass_get_gate(&request)) return 1;
  PageReply reply;
  if (dispatch_get(request, &reply) != 0) return 1;
  return hand_over(&reply, out_body, out_type) ? 0 : 1;
}

long answer_post(const char* url, const char* body, const wchar_t* file_path, char** out_body,
                 char** out_type) {
  PageRequest request = split_into_request(url);
  request.body = body ? body : "";
  request.file_path = file_path ? file_path : L"";
  PageReply reply;
  if (pass_post_gate(request)) {
    dispatch_post(std::move(request), &reply);
    // What the write changed of the albums is shown by every page: the
    // menu follows it now, in the writer's time.
    follow_albums_written();
  }
  if (!out_body || !out_type) return 0;
  return hand_over(&reply, out_body, out_type) ? 0 : 1;
}

}  // namespace gallery
