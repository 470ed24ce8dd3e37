#include "entry/page_dispatch.h"

#include "admin/cover_reset.h"
#include "admin/rotation_reply.h"
#include "base/string_util.h"
#include "core/gallery_state.h"
#include "entry/route_table.h"
#include "site/download_reply.h"
#include "site/index_page.h"
#include "site/index_session.h"
#include "site/thumbnail_page.h"

namespace gallery {
namespace {

void index_page(PageRequest request, PageReply* reply) {
  render_index_page(std::move(request), reply);
}

void thumbnail_page(PageRequest request, PageReply* reply) {
  render_thumbnail_page(std::move(request), reply);
}

// One page of one method. The handler slot names the page's controller
// operation; while a page's handler is not linked in, the slot is null and
// the path answers as one without a page of that method.
struct PageRoute {
  int page_id;
  PageHandler handler;
  void (*after)();  // runs after the handler, or null
};

const PageRoute kGetPages[] = {
    {1010, nullptr /* AdminPages::render_admin_page */, nullptr},
    {1150, index_page, nullptr},
    {1160, nullptr /* PicturePage::handle_picture_request */, nullptr},
    {1230, nullptr /* GalleryPages::render_viewer */, nullptr},
    {1300, thumbnail_page, nullptr},
    {1320, download_reply, nullptr},
    {1340, nullptr /* AdminPages::handle_ws_get */, nullptr},
    {1410, nullptr /* MediaActions::import_local_file, then clear caches */, nullptr},
    {1420, rotation_reply, nullptr},
    {1430, nullptr /* GalleryPages::render_private_entry */, nullptr},
};

void edit_cover_image(PageRequest request, PageReply* reply);

const PageRoute kPostPages[] = {
    {1010, nullptr /* AdminPages::handle_admin_post */, nullptr},
    {1150, index_page, nullptr},
    {1160, nullptr /* PicturePage::handle_picture_request */, nullptr},
    {1230, nullptr /* GalleryPages::render_viewer */, nullptr},
    {1330, nullptr /* MediaActions::import_local_file */, nullptr},
    {1340, nullptr /* AdminPages::handle_ws_post */, nullptr},
    {1400, edit_cover_image, nullptr},
};

// reset=1: the cover taken from the media; the index page's copy of the
// image follows its new size and orientation.
void reset_cover(PageRequest request, PageReply* reply) {
  ImageRecord updated;
  if (reset_cover_image(std::move(request), reply, &updated) == 1)
    index_session().update_cached_image(updated);
}

// The two branches of the cover edit; null while a branch is not linked in.
constexpr PageHandler kResetCover = reset_cover;
constexpr PageHandler kSaveCoverImage = nullptr;  // MediaActions::save_cover_image

void edit_cover_image(PageRequest request, PageReply* reply) {
  if (gallery_state().read_only) {
    reply->body = "fail";
    reply->content_type = "text/plain; charset=utf-8";
    return;
  }
  std::string reset;
  get_query_param("reset=", &reset, request.query, 0);
  PageHandler branch = reset == "1" ? kResetCover : kSaveCoverImage;
  if (branch) branch(std::move(request), reply);
  // The index page shows the image anew, cover or not.
  index_session().reset_index_session();
}

template <size_t N>
const PageRoute* find_page(const PageRoute (&pages)[N], int page_id) {
  for (const PageRoute& page : pages) {
    if (page.page_id == page_id && page.handler) return &page;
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

bool has_get_page(int page_id) { return find_page(kGetPages, page_id) != nullptr; }
bool has_post_page(int page_id) { return find_page(kPostPages, page_id) != nullptr; }

}  // namespace gallery
