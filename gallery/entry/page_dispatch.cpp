#include "entry/page_dispatch.h"

#include "admin/admin_pages.h"
#include "admin/admin_post.h"
#include "admin/admin_state.h"
#include "admin/import/cover_reset.h"
#include "admin/import/media_actions.h"
#include "admin/import/rotation_reply.h"
#include "admin/ws/web_service.h"
#include "base/string_util.h"
#include "base/utf8_codec.h"
#include "core/gallery_state.h"
#include "entry/route_table.h"
#include "pages/resource_ids.h"
#include "site/account/private_entry.h"
#include "site/content_reset.h"
#include "site/index_page.h"
#include "site/index_session.h"
#include "site/picture/picture_page.h"
#include "site/thumbnail_page.h"
#include "site/viewer/viewer_page.h"
#include "site/zip/download_reply.h"

namespace gallery {
namespace {

void index_page(PageRequest request, PageReply* reply) {
  render_index_page(std::move(request), reply);
}

void admin_page(PageRequest request, PageReply* reply) {
  render_admin_page(std::move(request), reply);
}

void private_entry_page(PageRequest request, PageReply* reply) {
  render_private_entry(std::move(request), reply);
}

void thumbnail_page(PageRequest request, PageReply* reply) {
  render_thumbnail_page(std::move(request), reply);
}

void picture_request(PageRequest request, PageReply* reply) {
  picture_page().handle_picture_request(std::move(request), reply);
}

// The media actions as page handlers.
void import_file(PageRequest request, PageReply* reply) {
  media_actions().import_local_file(std::move(request), reply);
}

// The add-to dialog's import: without a file in the request, the file the
// dialog left in the index session.
void import_dialog_file(PageRequest request, PageReply* reply) {
  media_actions().import_local_file(std::move(request), reply,
                                    wide_to_utf8(index_session().addto_path));
}

void viewer_page(PageRequest request, PageReply* reply) {
  render_viewer(std::move(request), reply);
}

void save_cover(PageRequest request, PageReply* reply) {
  media_actions().save_cover_image(std::move(request), reply);
}

// After an import from the local-file viewer the listings must show it
// (the caches of content follow the import itself).
void after_dialog_import() { reset_after_content_change(); }

void admin_post(PageRequest request, PageReply* reply) {
  handle_admin_post(std::move(request), reply);
}

void ws_get(PageRequest request, PageReply* reply) { handle_ws_get(std::move(request), reply); }

void ws_post(PageRequest request, PageReply* reply) { handle_ws_post(std::move(request), reply); }

// An administration request that changed the gallery's content leaves the
// index page to read its listing anew, or to check it first.
void after_admin_request() {
  switch (admin_pages().take_index_request()) {
    case AdminPages::IndexRequest::kReset: reset_after_content_change(); break;
    case AdminPages::IndexRequest::kRecheck: index_session().recheck_after_write(); break;
    case AdminPages::IndexRequest::kNone: break;
  }
}

// One page of one method: the handler names the page's controller operation.
struct PageRoute {
  int page_id;
  PageHandler handler;
  void (*after)();  // runs after the handler, or null
};

const PageRoute kGetPages[] = {
    {kAdminPage, admin_page, nullptr},
    {kIndexPage, index_page, nullptr},
    {kPicturePage, picture_request, nullptr},
    {kViewerPage, viewer_page, nullptr},
    {kThumbnailPage, thumbnail_page, nullptr},
    {kActionPage, download_reply, nullptr},
    {kWebServicePage, ws_get, after_admin_request},
    {kAddToPage, import_dialog_file, after_dialog_import},
    {kRotatePage, rotation_reply, nullptr},
    {kPrivateEntryPage, private_entry_page, nullptr},
};

void edit_cover_image(PageRequest request, PageReply* reply);

const PageRoute kPostPages[] = {
    {kAdminPage, admin_post, after_admin_request}, {kIndexPage, index_page, nullptr},
    {kPicturePage, picture_request, nullptr},      {kViewerPage, viewer_page, nullptr},
    {kUploadPage, import_file, nullptr},           {kWebServicePage, ws_post, after_admin_request},
    {kCoverEditPage, edit_cover_image, nullptr},
};

// reset=1: the cover taken from the media; the index page's copy of the
// image follows its new size and orientation.
void reset_cover(PageRequest request, PageReply* reply) {
  ImageRecord updated;
  if (reset_cover_image(std::move(request), reply, &updated) == 1)
    index_session().update_cached_image(updated);
}

void edit_cover_image(PageRequest request, PageReply* reply) {
  if (gallery_state().read_only) {
    reply->body = "fail";
    reply->content_type = kPlainTextType;
    return;
  }
  std::string reset;
  get_query_param("reset=", &reset, request.query, 0);
  if (reset == "1") {
    reset_cover(std::move(request), reply);
  } else {
    save_cover(std::move(request), reply);
  }
  // The index page shows the image anew, cover or not.
  reset_after_content_change();
}

template <size_t N>
const PageRoute* find_page(const PageRoute (&pages)[N], int page_id) {
  for (const PageRoute& page : pages) {
    if (page.page_id == page_id) return &page;
  }
  return nullptr;
}

}  // namespace

int dispatch_get(const PageRequest& request, PageReply* reply) {
  const PageRoute* page = find_page(kGetPages, find_route(request.path).page_id);
  if (!page) return 1;
  page->handler(request, reply);
  if (page->after) page->after();
  return 0;
}

int dispatch_post(PageRequest request, PageReply* reply) {
  const PageRoute* page = find_page(kPostPages, find_route(request.path).page_id);
  if (page) {
    page->handler(std::move(request), reply);
    if (page->after) page->after();
  }
  return 0;
}

void link_pages() { set_add_photos_page(admin_page); }

bool has_get_page(int page_id) { return find_page(kGetPages, page_id) != nullptr; }
bool has_post_page(int page_id) { return find_page(kPostPages, page_id) != nullptr; }

}  // namespace gallery
