#include "site/album_menu.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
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

// The children of each album of a path, as records of the albums shown:
// from an index built over those albums, or over albums of the same ids
// and paths, place by place.
struct AlbumChildren {
  const CategoryChildIndex& index;
  const std::vector<CategoryRecord>& albums;
  std::vector<const CategoryRecord*> children(int depth, std::string_view id) const {
    return index.children_in(depth, id, albums);
  }
  // Their places in `albums`, with nothing copied.
  std::span<const size_t> places(int depth, std::string_view id) const {
    return index.child_places(depth, id);
  }
};

constexpr int64_t kRecentSeconds = 604800;  // seven days

// The translated texts of one rendering, by count: thousands of albums
// share a few hundred counts, and each text is translated once.
class CountTexts {
 public:
  // snippet_id's text with its marks translated, `count` as their %d.
  const std::string& counted(const char* snippet_id, int count) {
    std::string& text = counted_[{snippet_id, count}];
    if (text.empty()) {
      text = snippet(snippet_id);
      std::string number;
      translate_marks(&text, int_to_string(&number, count));
    }
    return text;
  }
  // photo_count_text(count).
  const std::string& photos(int count) {
    std::string& text = photos_[count];
    if (text.empty()) photo_count_text(&text, count);
    return text;
  }
  // The snippet `id` as it stands.
  const std::string& plain(const char* id) {
    std::string& text = plain_[id];
    if (text.empty()) text = snippet(id);
    return text;
  }

 private:
  std::map<std::pair<std::string_view, int>, std::string> counted_;
  std::unordered_map<int, std::string> photos_;
  std::map<std::string_view, std::string> plain_;
};

std::string submenu_items(int depth, const std::string& album_id, const AlbumChildren& children,
                          CountTexts* texts);

// The link of one album with its counts in the title; a plain link when
// nothing lies in or below it.
std::string album_menu_item_content(const CategoryRecord& album, CountTexts* texts) {
  std::string sub_albums;
  if (album.subalbum_count > 0) {
    sub_albums = texts->counted(album.subalbum_count == 1 ? "str_sub_album" : "str_sub_albums",
                                album.subalbum_count);
    if (album.subalbum_image_count > 0) {
      // "6 photos in 3 sub-albums": the two texts are words of one phrase.
      sub_albums = texts->photos(album.subalbum_image_count) + " " + sub_albums;
    }
  }

  std::string content;
  const int64_t total = int64_t{album.image_count} + album.subalbum_image_count;
  if (total == 0) {
    content = texts->plain("menubar_categories_li_content_span");
  } else {
    content = texts->plain("menubar_categories_li_content");
    std::string album_text;
    if (album.image_count > 0)
      album_text = texts->counted(album.image_count == 1 ? "photo_album" : "photos_album",
                                  album.image_count);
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
std::string submenu_items(int depth, const std::string& album_id, const AlbumChildren& children,
                          CountTexts* texts) {
  std::string items;
  for (const CategoryRecord* child : children.children(depth, album_id)) {
    std::string content = album_menu_item_content(*child, texts);
    fill_markup(&content, "{$imglast}", "");
    items += "<li>" + content + submenu_items(depth + 1, child->id, children, texts) + "</li>";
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
                            const AlbumChildren& children, int64_t now, CountTexts* texts) {
  std::string item(!current_album_id.empty() && current_album_id == album.id ? kSelectedItem
                                                                             : kPlainItem);
  item += album_menu_item_content(album, texts);
  fill_markup(&item, "{$imglast}", badge_text(badge_shown(album.date_available, now)));
  if (!album.id.empty()) item += submenu_items(0, album.id, children, texts);
  item += "</li>";
  return item;
}

// Appends the item of one top-level album (album_menu_item, or one kept).
using ItemMaker = std::function<void(const CategoryRecord& top, const AlbumChildren& children,
                                     CountTexts* texts, std::string* items)>;

// render_album_menu at clock time `now`, each top-level album's item made
// by `make_item`, the children found through `index` (made here when
// null); *layout (when not null) receives where the top-level items open
// and how long the badges hold.
std::string render_menu_at(int images_in_albums, const std::vector<CategoryRecord>& albums,
                           int64_t now, const ItemMaker& make_item, MenuLayout* layout,
                           const CategoryChildIndex* index) {
  std::unique_ptr<CategoryChildIndex> own;
  if (index == nullptr) {
    own = std::make_unique<CategoryChildIndex>(menu_descendants(albums), albums);
    index = own.get();
  }
  const AlbumChildren children{*index, albums};

  CountTexts texts;
  std::string items;
  std::vector<std::pair<std::string, size_t>> tops;
  for (const CategoryRecord& album : albums) {
    if (album.id != album.uppercats) continue;
    tops.emplace_back(album.id, items.size());
    make_item(album, children, &texts, &items);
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

AlbumMenuCache::Album album_view(const CategoryRecord& album) {
  return AlbumMenuCache::Album{album.id,
                               album.name,
                               album.uppercats,
                               album.image_count,
                               album.subalbum_image_count,
                               album.subalbum_count,
                               album.date_available};
}

// The albums below `album_id` in the order submenu_items visits them, and
// how many each has right below it.
void note_shown(int depth, const std::string& album_id, const AlbumChildren& children,
                AlbumMenuCache::Item* item) {
  const std::vector<const CategoryRecord*> below = children.children(depth, album_id);
  item->nested.push_back(below.size());
  for (const CategoryRecord* child : below) {
    item->albums.push_back(album_view(*child));
    note_shown(depth + 1, child->id, children, item);
  }
}

bool same_album(const AlbumMenuCache::Album& kept, const CategoryRecord& album) {
  return kept.id == album.id && kept.name == album.name && kept.uppercats == album.uppercats &&
         kept.image_count == album.image_count &&
         kept.subalbum_image_count == album.subalbum_image_count &&
         kept.subalbum_count == album.subalbum_count && kept.date_available == album.date_available;
}

// Whether the albums below `album_id` are those `kept` notes from
// *album_at and *nested_at on, as note_shown would note them; both move
// past what was compared.
bool shown_as_kept(int depth, const std::string& album_id, const AlbumChildren& children,
                   const AlbumMenuCache::Item& kept, size_t* album_at, size_t* nested_at) {
  const std::span<const size_t> below = children.places(depth, album_id);
  if (*nested_at >= kept.nested.size() || kept.nested[(*nested_at)++] != below.size()) return false;
  for (const size_t place : below) {
    const CategoryRecord& child = children.albums[place];
    if (*album_at >= kept.albums.size() || !same_album(kept.albums[(*album_at)++], child))
      return false;
    if (!shown_as_kept(depth + 1, child.id, children, kept, album_at, nested_at)) return false;
  }
  return true;
}

// Whether the item `kept` shows the top-level album `top` as it is now.
bool item_holds(const AlbumMenuCache::Item& kept, const CategoryRecord& top,
                const AlbumChildren& children, bool badge) {
  if (kept.badge != badge || kept.albums.empty() || !same_album(kept.albums.front(), top))
    return false;
  size_t album_at = 1;
  size_t nested_at = 0;
  if (!top.id.empty() && !shown_as_kept(0, top.id, children, kept, &album_at, &nested_at))
    return false;
  return album_at == kept.albums.size() && nested_at == kept.nested.size();
}

}  // namespace

std::string recent_badge(int64_t posted) {
  return badge_text(badge_shown(posted, platform::current_unix_time()));
}

std::string render_album_menu(std::string current_album_id, int images_in_albums,
                              const std::vector<CategoryRecord>& albums) {
  const int64_t now = platform::current_unix_time();
  return render_menu_at(
      images_in_albums, albums, now,
      [&](const CategoryRecord& top, const AlbumChildren& children, CountTexts* texts,
          std::string* items) {
        *items += album_menu_item(current_album_id, top, children, now, texts);
      },
      nullptr, nullptr);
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

void AlbumMenuCache::render(int images_in_albums, std::vector<CategoryRecord> albums, int64_t now) {
  bool same_tree = index_ != nullptr && index_albums_.size() == albums.size();
  for (size_t i = 0; same_tree && i < albums.size(); ++i)
    same_tree =
        index_albums_[i].id == albums[i].id && index_albums_[i].uppercats == albums[i].uppercats;
  if (!same_tree) {
    index_.reset();
    index_albums_ = std::move(albums);
    albums.clear();
    index_ = std::make_unique<CategoryChildIndex>(menu_descendants(index_albums_), index_albums_);
  }
  // The albums as they are now: those the index holds when it was made here.
  const std::vector<CategoryRecord>& shown = same_tree ? albums : index_albums_;
  // An item whose albums show as they did is kept: after a write of a few
  // albums only their top-level albums' items are made anew.
  const bool can_keep = rendered_ && language_store().current_language() == language_ &&
                        language_store().snippet_count() == snippet_count_;
  std::unordered_map<std::string, Item> items;
  bool ids_once = true;
  MenuLayout layout;
  menu_ = render_menu_at(
      images_in_albums, shown, now,
      [&](const CategoryRecord& top, const AlbumChildren& children, CountTexts* texts,
          std::string* out) {
        const bool badge = badge_shown(top.date_available, now);
        Item item;
        const auto kept = items_.find(top.id);
        if (can_keep && kept != items_.end() && item_holds(kept->second, top, children, badge)) {
          item = std::move(kept->second);
          items_.erase(kept);
        } else {
          item.albums.push_back(album_view(top));
          item.badge = badge;
          if (!top.id.empty()) note_shown(0, top.id, children, &item);
          item.html = album_menu_item("", top, children, now, texts);
        }
        *out += item.html;
        ids_once = items.emplace(top.id, std::move(item)).second && ids_once;
      },
      &layout, index_.get());
  // Two top-level albums of one id would share an entry: nothing is kept.
  items_ = ids_once ? std::move(items) : std::unordered_map<std::string, Item>();
  tops_ = std::move(layout.tops);
  valid_from_ = layout.valid_from;
  valid_until_ = layout.valid_until;
  images_in_albums_ = images_in_albums;
  language_ = language_store().current_language();
  snippet_count_ = language_store().snippet_count();
  // Kept albums are rewritten only where they changed.
  albums_.resize(shown.size());
  for (size_t i = 0; i < shown.size(); ++i)
    if (!same_album(albums_[i], shown[i])) albums_[i] = album_view(shown[i]);
  rendered_ = true;
  ++renders_;
}

std::string* AlbumMenuCache::menu(const std::string& current_album_id, int images_in_albums,
                                  std::vector<CategoryRecord> albums, std::string* out) {
  if (holds(images_in_albums, albums)) return kept_menu(current_album_id, out);
  return render_menu(current_album_id, images_in_albums, std::move(albums), out);
}

std::string* AlbumMenuCache::render_menu(const std::string& current_album_id, int images_in_albums,
                                         std::vector<CategoryRecord> albums, std::string* out) {
  render(images_in_albums, std::move(albums), platform::current_unix_time());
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
  items_.clear();
  index_.reset();
  index_albums_.clear();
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
  return cache.render_menu(current_album_id, images_in_albums, std::move(albums), out);
}

}  // namespace gallery
