/*
 * Routes an administration GET by looking up its page= value in a table of small adapter
 * functions, which give builders and reply writers of differing signatures one common shape. An
 * adapter's return value decides what follows: true means the reply is finished and is sent as it
 * stands, false means a page text was built and still needs its frame, translation and content
 * type. Values that match no row fall through to the dashboard. A new page therefore needs an
 * adapter, a table row and the right framing flag.
 */
#include "admin/admin_pages.h"

#include <string>

#include "admin/admin_page_parts.h"
#include "admin/admin_replies.h"
#include "admin/admin_state.h"
#include "admin/batch/batch_edits.h"
#include "admin/import/folder_import_page.h"
#include "base/string_util.h"
#include "pages/translation_marks.h"

namespace gallery {
namespace {

// A branch of the router. It either writes *reply itself and returns true,
// or fills *page and returns false; the router then frames the page (unless
// `frames_itself`) and resolves its translation marks.
using AdminGetBranch = bool (*)(const PageRequest& request, const std::string& page_name,
                                std::string* page, PageReply* reply);

bool storage_branch(const PageRequest&, const std::string&, std::string*, PageReply* reply) {
  storage_size_reply(reply);
  return true;
}

bool box_branch(const PageRequest& request, const std::string&, std::string*, PageReply* reply) {
  play_box_reply(request, reply);
  return true;
}

bool rank_branch(const PageRequest& request, const std::string&, std::string*, PageReply* reply) {
  image_rank_reply(request, reply);
  return true;
}

// Returning true skips the router's framing and translation, so show_batch_manager has to deliver
// the complete reply, content type included.
bool batch_manager_branch(const PageRequest& request, const std::string&, std::string*,
                          PageReply* reply) {
  show_batch_manager(request, reply);
  return true;
}

// The one branch whose result varies by request: folder_import_request decides whether it has
// answered in *reply or left a page in *page to be framed.
bool folder_branch(const PageRequest& request, const std::string&, std::string* page,
                   PageReply* reply) {
  return folder_import_request(request, page, reply);
}

bool photos_add_branch(const PageRequest& request, const std::string&, std::string* page,
                       PageReply*) {
  render_add_photos_page(request, page);
  return false;
}

bool config_branch(const PageRequest& request, const std::string& name, std::string* page,
                   PageReply*) {
  admin_page_parts()->render_config_page(name, request, "", page);
  return false;
}

bool album_branch(const PageRequest& request, const std::string& name, std::string* page,
                  PageReply*) {
  admin_page_parts()->render_album_page(name, request, "", page);
  return false;
}

bool cat_list_branch(const PageRequest& request, const std::string&, std::string* page,
                     PageReply*) {
  admin_page_parts()->render_album_list_page(request, "", page);
  return false;
}

bool cat_move_branch(const PageRequest& request, const std::string&, std::string* page,
                     PageReply*) {
  admin_page_parts()->render_album_move_page(request, "", page);
  return false;
}

bool tags_branch(const PageRequest& request, const std::string&, std::string* page, PageReply*) {
  admin_page_parts()->render_tags_page(request, "", page);
  return false;
}

// Serves both "photo" and "coi"; the name is passed on so that the builder can tell which of the
// two was asked for.
bool photo_box_branch(const PageRequest& request, const std::string& name, std::string* page,
                      PageReply*) {
  admin_page_parts()->render_photo_box(name, request, "", page);
  return false;
}

bool stats_branch(const PageRequest& request, const std::string&, std::string* page, PageReply*) {
  admin_page_parts()->render_stats_page(request, "", page);
  return false;
}

// The flag is read only after a branch returns false. For storage, box, rank and batch_manager,
// whose branches always return true, it has no effect.
struct AdminGetPage {
  const char* name;  // the page= value, compared exactly
  AdminGetBranch branch;
  bool frames_itself;  // the page carries its frame, or has none
};

// In the order the values are compared. Pages of other areas fill in their
// branch here, one line each.
const AdminGetPage kPages[] = {
    {"storage", storage_branch, true},
    {"box", box_branch, true},
    {"rank", rank_branch, true},
    {"folder", folder_branch, false},
    {"photos_add", photos_add_branch, false},
    {"tags", tags_branch, false},
    {"batch_manager", batch_manager_branch, true},
    {"configuration", config_branch, false},
    {"album", album_branch, true},
    {"cat_list", cat_list_branch, false},
    {"cat_move", cat_move_branch, false},
    {"stats", stats_branch, false},
    {"photo", photo_box_branch, true},
    {"coi", photo_box_branch, true},
};

}  // namespace

int render_admin_page(PageRequest request, PageReply* reply) {
  std::string page_name;
  get_query_param("page=", &page_name, request.query, 0);
  std::string page;
  const AdminGetPage* found = nullptr;
  // An empty page_name matches no row, since none has an empty name, so a request without a page=
  // value ends at the dashboard.
  for (const AdminGetPage& entry : kPages) {
    if (page_name == entry.name) {
      found = &entry;
      break;
    }
  }
  // The batch manager starts without the album look-up of an earlier visit.
  if (page_name == "batch_manager") admin_pages().last_associated_albums.clear();
  AdminPageParts* parts = admin_page_parts();
  if (found) {
    // A finished reply leaves here, before translate_marks, so such a branch must resolve its own
    // marks, as play_box_reply does.
    if (found->branch(request, page_name, &page, reply)) return 0;
    // Framing a page that already carries its frame, such as the album page, would be redundant
    // work on placeholders it has filled itself.
    if (!found->frames_itself) parts->fill_admin_frame(page_name, &page);
  } else {
    // Any other page= value: the dashboard.
    parts->render_dashboard(request, "", &page);
    // The requested name is passed on unchanged, so an unknown value shows the dashboard with no
    // menu entry highlighted, while an empty one highlights it.
    parts->fill_admin_frame(page_name, &page);
  }
  // Must follow the framing, so that marks brought in by the head and the menu are resolved in the
  // same pass as those of the page.
  translate_marks(&page);
  reply->content_type = "text/html";
  reply->body = std::move(page);
  return 0;
}

}  // namespace gallery
