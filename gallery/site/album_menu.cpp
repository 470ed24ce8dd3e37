#include "site/album_menu.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "base/string_util.h"
#include "core/category_tree.h"
#include "core/gallery_state.h"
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

// Where the items of the top-level albums open ("<li >", which the shown
// album's mark replaces) and the span of clock times over which every
// album's badge stays as rendered.
struct MenuLayout {
  std::vector<std::pair<std::string, size_t>> tops;  // album id, offset in the menu
  int64_t valid_from = std::numeric_limits<int64_t>::min();
  int64_t valid_until = std::numeric_limits<int64_t>::max();
};

constexpr std::string_view kPlainItem = "<li >";
constexpr std::string_view kSelectedItem = "<li class=\"selected\">";

bool badge_shown(int64_t posted, int64_t now) {
  return posted >= 0 && now - posted < kRecentSeconds;
}

// Narrows the span over which the badge of an album posted at `posted`
// stays as it is at `now`: it shows until posted + 7 days, then never again.
void note_badge(int64_t posted, int64_t now, MenuLayout* layout) {
  if (posted < 0) return;
  const int64_t ends = posted > std::numeric_limits<int64_t>::max() - kRecentSeconds
                           ? std::numeric_limits<int64_t>::max()
                           : posted + kRecentSeconds;
  if (badge_shown(posted, now)) {
    layout->valid_until = std::min(layout->valid_until, ends);
  } else {
    layout->valid_from = std::max(layout->valid_from, ends);
  }
}

std::string badge_text(bool shown) {
  if (!shown) return "";
  std::string badge = snippet("imglastpng");
  translate_marks(&badge, "7");
  return badge;
}

std::string album_menu_item(const std::string& current_album_id, const CategoryRecord& album,
                            const CategoryChildIndex& children, int64_t now) {
  std::string item(!current_album_id.empty() && current_album_id == album.id ? kSelectedItem
                                                                             : kPlainItem);
  item += album_menu_item_content(album);
  fill_markup(&item, "{$imglast}", badge_text(badge_shown(album.date_available, now)));
  if (!album.id.empty()) item += submenu_items(0, album.id, children);
  item += "</li>";
  return item;
}

// render_album_menu at clock time `now`; *layout (when not null) receives
// where the top-level items open and how long the badges hold.
std::string render_menu_at(const std::string& current_album_id, int images_in_albums,
                           const std::vector<CategoryRecord>& albums, int64_t now,
                           MenuLayout* layout) {
  std::vector<CategoryRecord> leaves;
  pick_menu_descendants(albums, &leaves);
  const CategoryChildIndex children(leaves, albums);

  std::string items;
  std::vector<std::pair<std::string, size_t>> tops;
  for (const CategoryRecord& album : albums) {
    if (album.id != album.uppercats) continue;
    tops.emplace_back(album.id, items.size());
    items += album_menu_item(current_album_id, album, children, now);
    if (layout != nullptr) note_badge(album.date_available, now, layout);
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
  // The menu's own marks, before the items: the names are never translated.
  translate_marks(&menu);
  const size_t at = menu.find("{$menubar_categories_li}");
  fill_markup(&menu, "{$menubar_categories_li}", items);
  if (layout != nullptr && at != std::string::npos) {
    for (auto& top : tops) top.second += at;
    layout->tops = std::move(tops);
  }
  return menu;
}

bool same_album(const AlbumMenuCache::Album& kept, const CategoryRecord& album) {
  return kept.id == album.id && kept.name == album.name && kept.uppercats == album.uppercats &&
         kept.image_count == album.image_count &&
         kept.subalbum_image_count == album.subalbum_image_count &&
         kept.subalbum_count == album.subalbum_count && kept.date_available == album.date_available;
}

}  // namespace

std::string recent_badge(int64_t posted) {
  return badge_text(badge_shown(posted, platform::current_unix_time()));
}

std::string render_album_menu(std::string current_album_id, int images_in_albums,
                              const std::vector<CategoryRecord>& albums) {
  return render_menu_at(current_album_id, images_in_albums, albums, platform::current_unix_time(),
                        nullptr);
}

std::string* render_album_menu(std::string* out, std::string current_album_id, int images_in_albums,
                               const std::vector<CategoryRecord>& albums) {
  *out = render_album_menu(std::move(current_album_id), images_in_albums, albums);
  return out;
}

bool AlbumMenuCache::holds(int images_in_albums, const std::vector<CategoryRecord>& albums) const {
  const int64_t now = platform::current_unix_time();
  if (!rendered_ || images_in_albums != images_in_albums_ || now < valid_from_ ||
      now >= valid_until_ || language_store().current_language() != language_ ||
      language_store().snippet_count() != snippet_count_ || albums.size() != albums_.size())
    return false;
  for (size_t i = 0; i < albums.size(); ++i)
    if (!same_album(albums_[i], albums[i])) return false;
  return true;
}

void AlbumMenuCache::render(int images_in_albums, const std::vector<CategoryRecord>& albums,
                            int64_t now) {
  MenuLayout layout;
  menu_ = render_menu_at("", images_in_albums, albums, now, &layout);
  tops_ = std::move(layout.tops);
  valid_from_ = layout.valid_from;
  valid_until_ = layout.valid_until;
  images_in_albums_ = images_in_albums;
  language_ = language_store().current_language();
  snippet_count_ = language_store().snippet_count();
  albums_.clear();
  albums_.reserve(albums.size());
  for (const CategoryRecord& album : albums)
    albums_.push_back(Album{album.id, album.name, album.uppercats, album.image_count,
                            album.subalbum_image_count, album.subalbum_count,
                            album.date_available});
  rendered_ = true;
  ++renders_;
}

std::string* AlbumMenuCache::menu(const std::string& current_album_id, int images_in_albums,
                                  const std::vector<CategoryRecord>& albums, std::string* out) {
  if (!holds(images_in_albums, albums))
    render(images_in_albums, albums, platform::current_unix_time());
  return kept_menu(current_album_id, out);
}

std::string* AlbumMenuCache::kept_menu(const std::string& current_album_id,
                                       std::string* out) const {
  out->clear();
  size_t copied = 0;
  if (!current_album_id.empty()) {
    for (const auto& [id, at] : tops_) {
      if (id != current_album_id) continue;
      if (copied == 0) out->reserve(menu_.size() + kSelectedItem.size());
      out->append(menu_, copied, at - copied);
      out->append(kSelectedItem);
      copied = at + kPlainItem.size();
    }
  }
  out->append(menu_, copied, std::string::npos);
  return out;
}

void AlbumMenuCache::clear() {
  rendered_ = false;
  menu_.clear();
  tops_.clear();
  albums_.clear();
}

AlbumMenuCache& album_menu_cache() {
  static AlbumMenuCache cache;
  return cache;
}

std::string* shown_album_menu(const std::string& current_album_id, std::string* out,
                              bool* no_albums) {
  AlbumMenuCache& cache = album_menu_cache();
  // The albums are compared in place; only a menu rendered anew needs a
  // copy of them, so the render runs outside the state's lock.
  std::vector<CategoryRecord> albums;
  int images_in_albums = 0;
  bool kept = false;
  gallery_state().visit_categories([&](const std::vector<CategoryRecord>& list, int count) {
    *no_albums = list.empty();
    images_in_albums = count;
    kept = cache.holds(count, list);
    if (!kept) albums = list;
  });
  if (kept) return cache.kept_menu(current_album_id, out);
  return cache.menu(current_album_id, images_in_albums, albums, out);
}

}  // namespace gallery
