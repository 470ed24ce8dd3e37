#include "admin/admin_post.h"

#include <utility>

#include "admin/admin_post_pages.h"
#include "admin/batch/batch_edits.h"
#include "admin/catalog/album_list_actions.h"
#include "admin/catalog/album_moves.h"
#include "admin/catalog/album_properties.h"
#include "admin/catalog/tag_actions.h"
#include "admin/configuration_actions.h"
#include "admin/import/folder_import_list.h"
#include "base/string_util.h"
#include "pages/translation_marks.h"

namespace gallery {
namespace {

struct PostedPage {
  const char* name;
  AdminPostAction action;
};

// Compared exactly, in this order; one line per page.
const PostedPage kPostedPages[] = {
    {"folder", post_folder_import_list},
    {"cat_list", post_album_list},
    {"cat_move", post_album_move},
    {"tags", post_tags},
    {"batch_manager", post_batch_manager_action},
    {"photo", post_photo_action},
    {"album", post_album},
    {"configuration", post_configuration},
};

// Pages that carry their own frame, or none.
bool has_own_frame(const std::string& page) {
  return page == "batch_manager" || page == "album" || page == "photo" || page == "coi";
}

}  // namespace

int handle_admin_post(PageRequest request, PageReply* reply) {
  AdminPost post;
  get_query_param("page=", &post.page, request.query, 0);
  post.request = std::move(request);
  for (const PostedPage& page : kPostedPages) {
    if (post.page != page.name) continue;
    if (page.action(&post, reply)) return 0;
    break;
  }
  // The frame fills the page's own frame marks: an empty page stays empty.
  if (!post.text.empty() && !has_own_frame(post.page)) frame_admin_page(post.page, &post.text);
  translate_marks(&post.text);
  reply->content_type = "text/html";
  reply->body = std::move(post.text);
  return 0;
}

}  // namespace gallery
