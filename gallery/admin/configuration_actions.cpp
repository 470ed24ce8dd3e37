/*
 * Turns the posted configuration form into stored settings. Order terms pass through a fixed list,
 * so only those texts can enter the stored ORDER BY clause. The entries are written in one call;
 * after a successful write the gallery state is reloaded, and this has to happen before the page
 * is drawn, since the page reads the size limit from that state.
 */
#include "admin/configuration_actions.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "admin/admin_post_pages.h"
#include "admin/admin_state.h"
#include "base/decimal.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "storage/gallery_db.h"

namespace gallery {

std::string offered_order_terms(const std::string& terms, bool with_rank) {
  static const char* const kTerms[] = {"file ASC",
                                       "file DESC",
                                       "name ASC",
                                       "name DESC",
                                       "date_creation DESC",
                                       "date_creation ASC",
                                       "date_available DESC",
                                       "date_available ASC",
                                       "hit DESC",
                                       "hit ASC"};
  std::vector<std::string> parts;
  split_string(",", true, "", &parts, terms);
  std::string order;
  for (const std::string& part : parts) {
    // Case and blanks count: "file ASC,file asc,hit DESC" gives "file ASC,hit DESC". A repeated
    // term is kept each time.
    bool offered = with_rank && part == "rank asc";
    for (const char* term : kTerms) offered = offered || part == term;
    if (!offered) continue;
    // Tests what was kept, not the position, so a dropped first term leaves no leading comma.
    if (!order.empty()) order += ",";
    order += part;
  }
  return order;
}

// An empty result leaves out "ORDER BY" as well; the configuration page then falls back to its
// built-in order.
std::string default_order_setting(const std::string& terms) {
  const std::string order = offered_order_terms(terms, false);
  return order.empty() ? "" : "ORDER BY " + order;
}

bool post_configuration(AdminPost* post, PageReply* /*reply*/) {
  const std::string& body = post->request.body;
  std::string title;
  std::string max_size;
  std::string terms;
  get_query_param("gallery_title=", &title, body, 0);
  get_query_param("maxFileSize=", &max_size, body, 0);
  collect_query_values("order_by=", &terms, body);
  url_decode_form(&title, 0);
  url_decode_form(&max_size, 0);
  // Decoding must come before the filter: "file+ASC" equals an offered term only once its plus
  // sign is a blank.
  url_decode_form(&terms, 0);

  // A size that is no positive number would refuse every later import.
  int64_t megabytes = 0;
  // Zero parses as a number, so it needs the second test.
  const bool size_ok =
      parse_decimal(trim_blanks(max_size), 2147483647, &megabytes) && megabytes > 0;
  std::vector<ConfigEntry> entries;
  entries.push_back({"gallery_title", title});
  if (size_ok) entries.push_back({"maxFileSize", std::to_string(megabytes)});
  entries.push_back({"order_by", default_order_setting(terms)});

  GalleryState& state = gallery_state();
  const int rc = gallery_db().add_configs(entries);
  if (rc == SQLITE_OK) {
    state.load_gallery_settings();
    post->info = snippet(size_ok ? "batch_save_infos" : "config_maxfilesize_errors");
  } else if (rc == SQLITE_READONLY) {
    // Comes before the size message, because here the title and the order were not stored either.
    post->info = snippet("error_readonly");
  } else if (!size_ok) {
    post->info = snippet("config_maxfilesize_errors");
  }
  show_config_page(post->page, post->request, post->info, &post->text);
  admin_pages().request_index_reset();
  return false;
}

}  // namespace gallery
