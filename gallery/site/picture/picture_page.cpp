#include "site/picture/picture_page.h"

#include <string>
#include <vector>

#include "base/decimal.h"
#include "base/string_util.h"
#include "core/content_edit.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "site/index_session.h"
#include "site/picture/picture_render.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

void reply_snippet(const char* id, PageReply* reply) {
  std::string text;
  language_store().get_snippet(id, &text);
  translate_marks(&text);
  reply->body = std::move(text);
  reply->content_type = kHtmlType;
}

bool is_decimal_id(const std::string& text) {
  int64_t value = 0;
  return parse_decimal(text, INT64_MAX, &value);
}

// The button actions: each answers the button's snippet for the state the
// image is in afterwards; a position without an image or a failed change
// leaves the button as it was.
const char* add_to_favorites(const std::string& image_id) {
  GalleryState& state = gallery_state();
  if (image_id == "0" || gallery_db().add_favorites("add", state.user, image_id) != 0)
    return "actionButtons_favorite_add";
  state.load_favorites();
  return "actionButtons_favorite_del";
}

const char* remove_favorites(const std::string& image_id) {
  GalleryState& state = gallery_state();
  if (image_id == "0" || gallery_db().add_favorites("remove", state.user, image_id) != 0)
    return "actionButtons_favorite_del";
  state.load_favorites();
  return "actionButtons_favorite_add";
}

const char* set_as_representative(const std::string& image_id, const std::string& album_id) {
  constexpr const char* kUnchanged = "actionButtons_representative";
  if (image_id == "0" || !is_decimal_id(album_id)) return kUnchanged;
  GalleryState& state = gallery_state();
  // Only an album of the gallery gets a cover: the write would otherwise
  // link the image to an album that does not exist.
  bool known = false;
  for (const CategoryRecord& album : state.cached_categories())
    known = known || album.id == album_id;
  if (!known) return kUnchanged;
  // The album cache follows the new cover (and the link it may add) in place.
  ContentEdit edit;
  int64_t image = 0;
  if (parse_id(image_id, &image)) edit.name_images({image});
  if (gallery_db().update_categories_representative(album_id, image_id) != 0) return kUnchanged;
  edit.finish();
  for (const CategoryRecord& album : state.cached_categories()) {
    if (album.id == album_id && album.representative_picture_id == image_id)
      return "actionButtons_representative_span";
  }
  return kUnchanged;
}

const char* add_to_caddie(const std::string& image_id) {
  if (image_id == "0" || gallery_db().add_caddie(gallery_state().user, image_id) != 0)
    return "actionButtons_cmdCaddie";
  return "actionButtons_cmdCaddie_span";
}

}  // namespace

int PicturePage::handle_picture_request(PageRequest request, PageReply* reply) {
  GalleryState& state = gallery_state();
  // Nobody is logged in to the private gallery: nothing of it is shown or
  // changed (a POST has no gallery gate of its own).
  if (state.gallery == "private" && state.user.empty()) {
    reply->content_type = kHtmlType;
    return 0;
  }
  // A favorites listing rebuilt here is that of whoever is shown the page.
  image_db().set_favorites_user(state.user);

  // The page names the listing it shows: its positions are that listing's,
  // whatever another tab showed since.
  if (!query_value("listing=", request.query).empty())
    index_session().use_listing(listing_stamp(request.query));

  const std::string act = query_value("act=", request.query);
  if (act == "box") {
    const std::string id = query_value("id=", request.query);
    if (is_decimal_id(id)) build_play_box(id, &reply->body);
    // The player's fallback link carries a translation mark.
    translate_marks(&reply->body);
    reply->content_type = kHtmlType;
  } else if (act == "get_data") {
    picture_detail_json("all", metadata_mode(), std::move(request), reply);
  } else if (act == "get_id") {
    reply->body = image_id_at(std::move(request));
    reply->content_type = kHtmlType;
  } else if (act == "get_src") {
    picture_source_json(std::move(request), reply);
  } else if (act == "get_page") {
    render_viewer_items(0, 0, &reply->body);
    reply->content_type = kHtmlType;
  } else if (act == "add_to_favorites") {
    reply_snippet(add_to_favorites(image_id_at(request)), reply);
  } else if (act == "remove_favorites") {
    reply_snippet(remove_favorites(image_id_at(request)), reply);
  } else if (act == "set_as_representative") {
    reply_snippet(
        set_as_representative(image_id_at(request), query_value("category=", request.query)),
        reply);
  } else if (act == "add_to_caddie") {
    reply_snippet(add_to_caddie(image_id_at(request)), reply);
  } else if (act == "metadata") {
    bool was = metadata_.load();
    while (!metadata_.compare_exchange_weak(was, !was)) {
    }
    picture_detail_json("only", was ? "nometa" : "metadata", std::move(request), reply);
  } else {
    render_picture_page(std::move(request), &reply->body);
    reply->content_type = kHtmlType;
  }
  return 0;
}

PicturePage& picture_page() {
  static PicturePage page;
  return page;
}

}  // namespace gallery
