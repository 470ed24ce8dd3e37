#include "site/album_menu.h"

#include <utility>

#include "base/string_util.h"
#include "core/category_tree.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/page_helpers.h"
#include "pages/translation_marks.h"
#include "pages/view_urls.h"
#include "platform/clock.h"

namespace gallery {
namespace {

constexpr int64_t kRecentSeconds = 604800;  // seven days

std::string submenu_items(int depth, const std::string& album_id,
                          const CategoryChildIndex& children);

// The link of one album with its counts in the title; a plain link when
// nothing lies in or below it.
std::string album_menu_item_content(const CategoryRecord& album) {
  std::string sub_albums;
  if (album.subalbum_count > 0) {
    sub_albums = snippet(album.subalbum_count == 1 ? "str_sub_album" : "str_sub_albums");
    std::string count;
    translate_marks(&sub_albums, int_to_string(&count, album.subalbum_count));
    if (album.subalbum_image_count > 0) {
      std::string photos;
      photo_count_text(&photos, album.subalbum_image_count);
      // "6 photos in 3 sub-albums": the two texts are words of one phrase.
      sub_albums = photos + " " + sub_albums;
    }
  }

  std::string content;
  const int64_t total = int64_t{album.image_count} + album.subalbum_image_count;
  if (total == 0) {
    content = snippet("menubar_categories_li_content_span");
  } else {
    content = snippet("menubar_categories_li_content");
    std::string album_text;
    if (album.image_count > 0) {
      album_text = snippet(album.image_count == 1 ? "photo_album" : "photos_album");
      std::string count;
      translate_marks(&album_text, int_to_string(&count, album.image_count));
    }
    fill_markup_all(&content, "{$photo_album}", album_text);
    std::string num;
    fill_markup(&content, "{$num}", int64_to_string(&num, total));
    if (!sub_albums.empty()) sub_albums = " / " + sub_albums;
    fill_markup_all(&content, " {$sub-albums}", sub_albums);
    translate_marks(&content);
  }
  fill_text(&content, "{$name}", album.name, TextContext::kHtml);
  fill_text(&content, "{$cat.URL}", "./index.html?category=" + url_query_value(album.id),
            TextContext::kAttribute);
  return content;
}

// The items of the albums that follow `album_id` at depth + 1 on the leaf
// paths, each with its own nested sub-menu; sub-albums carry no badge.
std::string submenu_items(int depth, const std::string& album_id,
                          const CategoryChildIndex& children) {
  std::string items;
  for (const CategoryRecord* child : children.children(depth, album_id)) {
    std::string content = album_menu_item_content(*child);
    fill_markup(&content, "{$imglast}", "");
    items += "<li>" + content + submenu_items(depth + 1, child->id, children) + "</li>";
  }
  if (items.empty()) return items;
  return "<ul style=\"display:none; min-width:200px;\">" + items + "</ul>";
}

std::string album_menu_item(const std::string& current_album_id, const CategoryRecord& album,
                            const CategoryChildIndex& children) {
  std::string item = !current_album_id.empty() && current_album_id == album.id
                         ? "<li class=\"selected\">"
                         : "<li >";
  item += album_menu_item_content(album);
  fill_markup(&item, "{$imglast}", recent_badge(album.date_available));
  if (!album.id.empty()) item += submenu_items(0, album.id, children);
  item += "</li>";
  return item;
}

}  // namespace

std::string recent_badge(int64_t posted) {
  if (posted < 0 || platform::current_unix_time() - posted >= kRecentSeconds) return "";
  std::string badge = snippet("imglastpng");
  translate_marks(&badge, "7");
  return badge;
}

std::string render_album_menu(std::string current_album_id, int images_in_albums,
                              const std::vector<CategoryRecord>& albums) {
  std::vector<CategoryRecord> leaves;
  pick_menu_descendants(albums, &leaves);
  const CategoryChildIndex children(leaves, albums);

  std::string items;
  for (const CategoryRecord& album : albums) {
    if (album.id == album.uppercats) items += album_menu_item(current_album_id, album, children);
  }

  std::string menu = snippet("menubar_categories");
  std::string total;
  if (images_in_albums > 0) {
    total = snippet("totalImages");
    fill_markup(&total, "{$photo}", snippet(images_in_albums == 1 ? "str_photo" : "str_photos"));
    std::string count;
    translate_marks(&total, int_to_string(&count, images_in_albums));
  }
  fill_markup(&menu, "{$totalImages}", total);
  fill_markup(&menu, "{$menubar_categories_li}", items);
  return menu;
}

std::string* render_album_menu(std::string* out, std::string current_album_id, int images_in_albums,
                               const std::vector<CategoryRecord>& albums) {
  *out = render_album_menu(std::move(current_album_id), images_in_albums, albums);
  return out;
}

}  // namespace gallery
