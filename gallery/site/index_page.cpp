#include "site/index_page.h"

#include <string>
#include <vector>

#include "base/string_util.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/page_title.h"
#include "pages/tag_menubar.h"
#include "pages/translation_marks.h"
#include "site/account/account_pages.h"
#include "site/account/private_entry.h"
#include "site/account/profile_page.h"
#include "site/album_thumbnails.h"
#include "site/calendar/calendar_bar.h"
#include "site/gps_places.h"
#include "site/index_content.h"
#include "site/index_frame.h"
#include "site/index_session.h"
#include "site/search/search_form.h"
#include "site/search/search_page.h"
#include "site/search/search_sliders.h"
#include "site/tag_letters.h"
#include "site/thumbnail_view.h"
#include "site/viewer/addto_dialog.h"
#include "site/zip/zip_build.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"
#include "storage/listing_query.h"

namespace gallery {
namespace {

// The start page: no listing parameter is set.
bool is_home(const IndexQuery& q) {
  return q.category.empty() && q.favorites.empty() && q.most_visited.empty() && q.list.empty() &&
         q.recent_pics.empty() && q.no_tag.empty() && q.longitude.empty() &&
         q.posted_list.empty() && q.created_list.empty() && q.q.empty() && q.tags.empty() &&
         q.search != "q";
}

void clear(std::string* page, const char* placeholder) { fill_markup(page, placeholder, ""); }

// act=addcaddie: every image of the current listing goes into the user's
// caddie.
void add_listing_to_caddie(PageReply* reply) {
  GalleryState& state = gallery_state();
  // The reply has no text for a failure; the database layer logs it.
  (void)gallery_db().add_caddie(state.user, join_id_texts(state.current_image_ids()));
  std::string text = snippet("categoryActions_cmdCaddie_span");
  translate_marks(&text);
  reply->body = text.empty() ? " " : text;
  reply->content_type = kHtmlType;
}

// act=down_box: the download box with the number of files of the listing;
// its download button is hidden when there is none.
void render_download_box(PageReply* reply) {
  const int total = gallery_state().current_image_count();
  std::string box = snippet("down_box");
  fill_markup_all(&box, "{$total}", std::to_string(total));
  fill_markup(&box, "{$display}", total == 0 ? "display: none;" : "");
  translate_marks(&box);
  reply->body = box;
  reply->content_type = kHtmlType;
}

// "Remove all from favorites": the ids of the user's favorites listing
// leave the favorites. The cached result list belongs to the last listing
// built, which need not be the favorites, so it is rebuilt for them first.
void remove_listing_from_favorites(const IndexQuery& query) {
  GalleryState& state = gallery_state();
  if (state.result_query.favorites.empty()) {
    state.result_query = query;
    state.clear_search_cache();
  }
  // The page has no text for a failure, which the database layer logs; the
  // favorites are read back below, so the page shows what is stored.
  (void)gallery_db().add_favorites("del", state.user, join_id_texts(state.current_image_ids()));
  state.load_favorites();
}

void compose_index_page(const PageRequest& request, IndexQuery query, PageReply* reply) {
  GalleryState& state = gallery_state();
  ThumbnailView& view = thumbnail_view();

  std::string display = query_value("display=", request.query);
  if (display.empty()) {
    display = state.display;
  } else {
    state.display = display;
    // Best effort (a failure is logged): the choice holds for this session.
    (void)gallery_db().add_configs({ConfigEntry{"display", display}});
  }
  view.set_derivative_size(display);

  if (query.search == "q" && !request.body.empty()) parse_search_form(request, &state.criteria);
  if (shows_search_form(query)) {
    compose_search_page(query, reply);
    return;
  }

  std::string page;
  std::string album_menu;
  render_index_frame(query, &page, &album_menu);

  int count = 0;
  // The album tiles are finished when built: they go in after the page's
  // translation, with the album menu.
  std::string album_tiles;
  // The tag menu, finished too, goes in with the album menu.
  std::string tag_menu;
  // The GPS boxes and the tag index run to hundreds of kilobytes: they go in
  // last, so that the fills below search and move the frame alone.
  const bool long_index = query.gps == "1" || query.tags == "all";
  std::string index_content;
  if (query.gps == "1") {
    fill_gps_places_content(&page, &index_content);
    tag_menubar_all(&tag_menu);
  } else if (query.tags == "all") {
    fill_tag_index_content(request, &page, &index_content);
    tag_menubar_all(&tag_menu);
  } else if (is_home(query)) {
    clear(&page, "{$search_rules}");
    clear(&page, "{$thumbnailscript}");
    clear(&page, "{$navigationBar}");
    clear(&page, "{$calendarBar_html}");
    std::vector<CategoryRecord> albums = state.cached_categories();
    std::string first_start;
    if (!query.recent_cats.empty()) {
      std::string ids;
      gallery_db().get_recent_cats(&ids);
      build_album_thumbnails(&album_tiles, "recent_cats", ids, albums);
    } else if (albums.empty()) {
      // A first start: say what to do (its marks are the page's to translate).
      language_store().get_snippet("empty_gallery", &first_start);
    } else {
      build_album_thumbnails(&album_tiles, "", "", albums);
    }
    fill_markup(&page, "{$CATEGORIES}", album_tiles.empty() ? first_start : kAlbumTilesSlot);
    clear(&page, "{$THUMBNAILS}");
    clear(&page, "{$calendar_nav}");
    tag_menubar_all(&tag_menu);
  } else {
    if (query_value("action=", request.query) == "remove_from_favorites")
      remove_listing_from_favorites(query);
    render_index_content(query, &count, &page, &album_tiles, &tag_menu);
    if (count == 0) count = state.current_image_count();
  }

  clear(&page, "{$calendarViews}");
  clear(&page, "{$calendarTitle}");
  std::string title;
  build_page_title(&title, "index.html", query, "", count);
  fill_markup(&page, "{$title}", title);

  if (query.search != "1" && query.gps != "1") {
    query.image_order = state.result_query.image_order;
    if (query.list == "1") query.list = state.result_query.list;
    std::string actions;
    IndexSession& session = index_session();
    // The slideshow shows the listing of this page, named as its thumbnails
    // name it.
    const int64_t listing = session.start_image_id.empty() ? 0 : session.remember_listing();
    view.build_category_actions(&actions, session.start_image_id, query, listing);
    fill_markup(&page, "{$categoryActions}", actions);
  } else {
    clear(&page, "{$categoryActions}");
  }

  if (long_index) fill_markup(&page, "{$CATEGORIES}", index_content);
  translate_marks(&page);
  // The menus first: the page grows for them with room to spare, so that
  // the tiles (whose slot is found from the page's end) move only what
  // follows.
  page.reserve(page.size() + album_menu.size() + tag_menu.size() + album_tiles.size());
  put_menus(&page, album_menu, tag_menu);
  if (!album_tiles.empty()) put_album_tiles(&page, album_tiles);
  reply->body = std::move(page);
  reply->content_type = kHtmlType;
}

}  // namespace

int render_index_page(PageRequest request, PageReply* reply) {
  GalleryState& state = gallery_state();
  const std::string account_act = query_value("act=", request.query);
  if (account_act == "register" && handle_registration(request, reply) == 1) return 1;
  if (account_act == "register") request.body.clear();  // the form stays out of the listings
  if (account_act == "login") {
    if (handle_login(request, reply) == 1) return 1;
    // After a login the start page is the home view.
    request.path = "/index.html";
    request.query.clear();
    request.body.clear();
    return show_start_page(std::move(request), reply);
  }
  if (account_act == "forgot") return handle_forgot_password(std::move(request), reply);
  if (account_act == "smtp") return handle_smtp_settings(std::move(request), reply);
  // Nobody is logged in to the private gallery: its listings stay closed.
  // (The account forms that the gate lets through answer on their own.)
  if (state.gallery == "private" && state.user.empty()) {
    reply->content_type = kHtmlType;
    return 0;
  }
  // The favorites listings are those of whoever is shown the page.
  image_db().set_favorites_user(state.user);
  IndexQuery query;
  parse_index_query(request, &query);
  const std::string act = query_value("act=", request.query);
  if (act == "box") {
    build_play_box(query_value("id=", request.query), &reply->body);
    // The player's fallback link carries a translation mark.
    translate_marks(&reply->body);
    reply->content_type = kHtmlType;
    return 0;
  }
  if (act == "addcaddie") {
    add_listing_to_caddie(reply);
    return 0;
  }
  if (act == "bar") return calendar_bar_reply(std::move(query), reply);
  if (act == "cal") return render_calendar_frame(reply);
  if (act == "down_box") {
    render_download_box(reply);
    return 0;
  }
  if (act == "zip") {
    zip_archive_reply(reply);
    return 0;
  }
  if (act == "cancel_zip") {
    zip_cancel_reply(reply);
    return 0;
  }
  if (act == "process_zip") {
    zip_progress_reply(reply);
    return 0;
  }
  if (act == "addto") return render_addto_dialog(request, reply);
  if (query_value("profile=", request.query) == "1" && show_profile_page(request, query, reply))
    return 0;
  if (act == "slider") {
    search_sliders_json(&reply->body);
    reply->content_type = kPlainTextType;
    return 0;
  }
  if (act == "refresh") {
    gps_refresh_reply(request, reply);
    return 0;
  }
  compose_index_page(request, std::move(query), reply);
  return 0;
}

}  // namespace gallery
