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

// The translated texts of the menu, by count: thousands of albums share a
// few hundred counts, and each text is translated once, for one language
// and one set of snippets.
class AlbumCountTexts {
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
  // What the item of `album` shows as a sub-album (its link and counts),
  // kept by album while its name and counts stay: a menu made anew after a
  // write remakes only those of the albums that changed.
  const std::string& sub_item_content(const CategoryRecord& album);
  // Forgets the kept contents when they have become many more than
  // `albums`, so that those of albums gone do not pile up.
  void bound_contents(size_t albums) {
    if (contents_.size() > 2 * albums + 64) contents_.clear();
  }

 private:
  struct Content {
    std::string name;
    int32_t image_count = 0;
    int32_t subalbum_image_count = 0;
    int32_t subalbum_count = 0;
    std::string html;
  };
  std::map<std::pair<std::string_view, int>, std::string> counted_;
  std::unordered_map<int, std::string> photos_;
  std::map<std::string_view, std::string> plain_;
  std::unordered_map<std::string, Content> contents_;  // by album id
};

namespace {

// The children of each album of a path, as records of the albums shown:
// from an index built over those albums, or over albums of the same ids
// and paths, place by place.
struct AlbumChildren {
  const CategoryChildIndex& index;
  const std::vector<CategoryRecord>& albums;
  // Their places in `albums`, with nothing copied.
  std::span<const size_t> places(int depth, std::string_view id) const {
    return index.child_places(depth, id);
  }
};

constexpr int64_t kRecentSeconds = 604800;  // seven days

// A write of more albums than this is rendered anew rather than followed.
constexpr size_t kFollowedAlbums = 64;

void append_submenu(int depth, const std::string& album_id, const AlbumChildren& children,
                    AlbumCountTexts* texts, std::string* out);

// The link of one album with its counts in the title; a plain link when
// nothing lies in or below it.
std::string album_menu_item_content(const CategoryRecord& album, AlbumCountTexts* texts) {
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

}  // namespace

const std::string& AlbumCountTexts::sub_item_content(const CategoryRecord& album) {
  Content& kept = contents_[album.id];
  if (kept.html.empty() || kept.name != album.name || kept.image_count != album.image_count ||
      kept.subalbum_image_count != album.subalbum_image_count ||
      kept.subalbum_count != album.subalbum_count) {
    kept.name = album.name;
    kept.image_count = album.image_count;
    kept.subalbum_image_count = album.subalbum_image_count;
    kept.subalbum_count = album.subalbum_count;
    kept.html = album_menu_item_content(album, this);
    fill_markup(&kept.html, "{$imglast}", "");
  }
  return kept.html;
}

namespace {

// Appends the items of the albums that follow `album_id` at depth + 1 on
// the leaf paths, each with its own nested sub-menu; sub-albums carry no
// badge.
void append_submenu(int depth, const std::string& album_id, const AlbumChildren& children,
                    AlbumCountTexts* texts, std::string* out) {
  const std::span<const size_t> below = children.places(depth, album_id);
  if (below.empty()) return;
  *out += "<ul style=\"display:none; min-width:200px;\">";
  for (const size_t place : below) {
    const CategoryRecord& child = children.albums[place];
    *out += "<li>";
    *out += texts->sub_item_content(child);
    append_submenu(depth + 1, child.id, children, texts, out);
    *out += "</li>";
  }
  *out += "</ul>";
}

// Where the items of the top-level albums open ("<li >", which the shown
// album's mark replaces) and the span of clock times over which every
// album's badge stays as rendered.
struct MenuLayout {
  std::vector<std::pair<std::string, size_t>> tops;  // album id, offset in the menu
  int64_t valid_from = std::numeric_limits<int64_t>::min();
  int64_t valid_until = std::numeric_limits<int64_t>::max();
  std::string frame;  // the menu without its items, which go in at items_at
  size_t items_at = std::string::npos;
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
                            const AlbumChildren& children, int64_t now, AlbumCountTexts* texts) {
  std::string item(!current_album_id.empty() && current_album_id == album.id ? kSelectedItem
                                                                             : kPlainItem);
  item += album_menu_item_content(album, texts);
  fill_markup(&item, "{$imglast}", badge_text(badge_shown(album.date_available, now)));
  if (!album.id.empty()) append_submenu(0, album.id, children, texts, &item);
  item += "</li>";
  return item;
}

// The menu without its items, the closing line counting `images_in_albums`
// and the menu's own marks translated (the names are never translated);
// *items_at receives where the items go (npos when the frame has no room
// for them).
std::string menu_frame(int images_in_albums, size_t* items_at) {
  constexpr std::string_view kItems = "{$menubar_categories_li}";
  std::string menu = snippet("menubar_categories");
  std::string total;
  if (images_in_albums > 0) {
    total = snippet("totalImages");
    fill_markup(&total, "{$photo}", snippet(images_in_albums == 1 ? "str_photo" : "str_photos"));
    std::string count;
    translate_marks(&total, int_to_string(&count, images_in_albums));
  }
  fill_markup(&menu, "{$totalImages}", total);
  translate_marks(&menu);
  *items_at = menu.find(kItems);
  if (*items_at != std::string::npos) menu.erase(*items_at, kItems.size());
  return menu;
}

// Appends the item of one top-level album (album_menu_item, or one kept).
using ItemMaker = std::function<void(const CategoryRecord& top, const AlbumChildren& children,
                                     AlbumCountTexts* texts, std::string* items)>;

// render_album_menu at clock time `now`, each top-level album's item made
// by `make_item`, the children found through `index` (made here when
// null); *layout (when not null) receives where the top-level items open
// and how long the badges hold.
std::string render_menu_at(int images_in_albums, const std::vector<CategoryRecord>& albums,
                           int64_t now, const ItemMaker& make_item, MenuLayout* layout,
                           const CategoryChildIndex* index, AlbumCountTexts* texts) {
  std::unique_ptr<CategoryChildIndex> own;
  if (index == nullptr) {
    own = std::make_unique<CategoryChildIndex>(menu_descendants(albums), albums);
    index = own.get();
  }
  const AlbumChildren children{*index, albums};

  std::string items;
  std::vector<std::pair<std::string, size_t>> tops;
  for (const CategoryRecord& album : albums) {
    if (album.id != album.uppercats) continue;
    tops.emplace_back(album.id, items.size());
    make_item(album, children, texts, &items);
    if (layout != nullptr) note_badge(album.date_available, now, layout);
  }

  size_t at = std::string::npos;
  std::string menu = menu_frame(images_in_albums, &at);
  if (layout != nullptr) {
    layout->frame = menu;
    layout->items_at = at;
  }
  if (at != std::string::npos) menu.insert(at, items);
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

// The albums below `album_id` in the order append_submenu visits them, with
// their places in the albums, and how many each has right below it.
void note_shown(int depth, const std::string& album_id, const AlbumChildren& children,
                AlbumMenuCache::Item* item) {
  const std::span<const size_t> below = children.places(depth, album_id);
  item->nested.push_back(below.size());
  for (const size_t place : below) {
    const CategoryRecord& child = children.albums[place];
    item->albums.push_back(album_view(child));
    item->places.push_back(place);
    note_shown(depth + 1, child.id, children, item);
  }
}

// The item of the top-level album at `place` in the albums, made anew.
AlbumMenuCache::Item make_item(size_t place, const AlbumChildren& children, int64_t now,
                               AlbumCountTexts* texts) {
  const CategoryRecord& top = children.albums[place];
  AlbumMenuCache::Item item;
  item.albums.push_back(album_view(top));
  item.places.push_back(place);
  item.badge = badge_shown(top.date_available, now);
  if (!top.id.empty()) note_shown(0, top.id, children, &item);
  item.html = album_menu_item("", top, children, now, texts);
  return item;
}

bool same_album(const AlbumMenuCache::Album& kept, const CategoryRecord& album) {
  return kept.id == album.id && kept.name == album.name && kept.uppercats == album.uppercats &&
         kept.image_count == album.image_count &&
         kept.subalbum_image_count == album.subalbum_image_count &&
         kept.subalbum_count == album.subalbum_count && kept.date_available == album.date_available;
}

// Whether the albums below `album_id` are those `kept` notes from
// *album_at and *nested_at on, as note_shown would note them; both move
// past what was compared; *places receives the places of those albums.
bool shown_as_kept(int depth, const std::string& album_id, const AlbumChildren& children,
                   const AlbumMenuCache::Item& kept, size_t* album_at, size_t* nested_at,
                   std::vector<size_t>* places) {
  const std::span<const size_t> below = children.places(depth, album_id);
  if (*nested_at >= kept.nested.size() || kept.nested[(*nested_at)++] != below.size()) return false;
  for (const size_t place : below) {
    const CategoryRecord& child = children.albums[place];
    if (*album_at >= kept.albums.size() || !same_album(kept.albums[(*album_at)++], child))
      return false;
    places->push_back(place);
    if (!shown_as_kept(depth + 1, child.id, children, kept, album_at, nested_at, places))
      return false;
  }
  return true;
}

// Whether the item `kept` shows the top-level album at `place` as it is
// now; *places receives the places of the albums it shows.
bool item_holds(const AlbumMenuCache::Item& kept, size_t place, const AlbumChildren& children,
                bool badge, std::vector<size_t>* places) {
  const CategoryRecord& top = children.albums[place];
  if (kept.badge != badge || kept.albums.empty() || !same_album(kept.albums.front(), top))
    return false;
  places->assign(1, place);
  size_t album_at = 1;
  size_t nested_at = 0;
  if (!top.id.empty() && !shown_as_kept(0, top.id, children, kept, &album_at, &nested_at, places))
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
  AlbumCountTexts own_texts;
  return render_menu_at(
      images_in_albums, albums, now,
      [&](const CategoryRecord& top, const AlbumChildren& children, AlbumCountTexts* texts,
          std::string* items) {
        *items += album_menu_item(current_album_id, top, children, now, texts);
      },
      nullptr, nullptr, &own_texts);
}

std::string* render_album_menu(std::string* out, std::string current_album_id, int images_in_albums,
                               const std::vector<CategoryRecord>& albums) {
  *out = render_album_menu(std::move(current_album_id), images_in_albums, albums);
  return out;
}

void AlbumMenuCache::render(int images_in_albums, const std::vector<CategoryRecord>& shown,
                            int64_t now) {
  // The index holds while the albums keep the ids and paths it was built
  // over (those of the albums last shown), place by place.
  bool same_tree = index_ != nullptr && albums_.size() == shown.size();
  for (size_t i = 0; same_tree && i < shown.size(); ++i)
    same_tree = albums_[i].id == shown[i].id && albums_[i].uppercats == shown[i].uppercats;
  if (!same_tree) {
    index_.reset();
    index_ = std::make_unique<CategoryChildIndex>(menu_descendants(shown), shown);
  }
  // An item whose albums show as they did is kept: after a write of a few
  // albums only their top-level albums' items are made anew.
  const bool can_keep = rendered_ && language_store().current_language() == language_ &&
                        language_store().snippet_count() == snippet_count_;
  // The texts, as the items, hold for one language and set of snippets.
  if (!can_keep || texts_ == nullptr) texts_ = std::make_unique<AlbumCountTexts>();
  texts_->bound_contents(shown.size());
  std::unordered_map<std::string, Item> items;
  bool ids_once = true;
  MenuLayout layout;
  menu_ = render_menu_at(
      images_in_albums, shown, now,
      [&](const CategoryRecord& top, const AlbumChildren& children, AlbumCountTexts* texts,
          std::string* out) {
        const size_t place = static_cast<size_t>(&top - shown.data());
        const bool badge = badge_shown(top.date_available, now);
        Item item;
        std::vector<size_t> places;
        const auto kept = items_.find(top.id);
        if (can_keep && kept != items_.end() &&
            item_holds(kept->second, place, children, badge, &places)) {
          item = std::move(kept->second);
          item.places = std::move(places);
          items_.erase(kept);
        } else {
          item = make_item(place, children, now, texts);
        }
        *out += item.html;
        ids_once = items.emplace(top.id, std::move(item)).second && ids_once;
      },
      &layout, index_.get(), texts_.get());
  // Two top-level albums of one id would share an entry: nothing is kept.
  items_ = ids_once ? std::move(items) : std::unordered_map<std::string, Item>();
  tops_ = std::move(layout.tops);
  frame_ = std::move(layout.frame);
  items_at_ = layout.items_at;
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

bool AlbumMenuCache::follow(int images_in_albums, const std::vector<CategoryRecord>& albums) {
  const int64_t now = platform::current_unix_time();
  if (!rendered_ || index_ == nullptr || texts_ == nullptr || now < valid_from_ ||
      now >= valid_until_ || language_store().current_language() != language_ ||
      language_store().snippet_count() != snippet_count_ || albums.size() != albums_.size() ||
      items_.size() != tops_.size())
    return false;
  std::vector<size_t> changed;
  for (size_t i = 0; i < albums.size(); ++i) {
    if (same_album(albums_[i], albums[i])) continue;
    // Another tree, or too many albums changed to be worth following.
    if (albums_[i].id != albums[i].id || albums_[i].uppercats != albums[i].uppercats ||
        changed.size() == kFollowedAlbums)
      return false;
    changed.push_back(i);
  }
  if (changed.empty() && images_in_albums == images_in_albums_) return true;

  // The items that show a changed album are made anew; the index holds
  // for these albums, whose ids and paths are those it was built over.
  const AlbumChildren children{*index_, albums};
  for (const auto& entry : tops_) {
    Item& item = items_.at(entry.first);
    const bool shows_changed = std::any_of(item.places.begin(), item.places.end(), [&](size_t p) {
      return std::binary_search(changed.begin(), changed.end(), p);
    });
    if (!shows_changed) continue;
    item = make_item(item.places.front(), children, now, texts_.get());
    MenuLayout span{{}, valid_from_, valid_until_, {}, std::string::npos};
    note_badge(albums[item.places.front()].date_available, now, &span);
    valid_from_ = span.valid_from;
    valid_until_ = span.valid_until;
  }
  if (images_in_albums != images_in_albums_) frame_ = menu_frame(images_in_albums, &items_at_);
  images_in_albums_ = images_in_albums;
  for (const size_t i : changed) albums_[i] = album_view(albums[i]);
  assemble();
  ++renders_;
  return true;
}

void AlbumMenuCache::assemble() {
  if (items_at_ == std::string::npos) {
    menu_ = frame_;
    return;
  }
  size_t size = frame_.size();
  for (const auto& entry : tops_) size += items_.at(entry.first).html.size();
  menu_.clear();
  menu_.reserve(size);
  menu_.append(frame_, 0, items_at_);
  for (auto& [id, at] : tops_) {
    at = menu_.size();
    menu_ += items_.at(id).html;
  }
  menu_.append(frame_, items_at_, std::string::npos);
}

std::string* AlbumMenuCache::menu(const std::string& current_album_id, int images_in_albums,
                                  const std::vector<CategoryRecord>& albums, std::string* out) {
  bring_up_to(images_in_albums, albums);
  return kept_menu(current_album_id, out);
}

void AlbumMenuCache::bring_up_to(int images_in_albums, const std::vector<CategoryRecord>& albums) {
  if (!follow(images_in_albums, albums))
    render(images_in_albums, albums, platform::current_unix_time());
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

AlbumMenuCache::AlbumMenuCache() = default;
AlbumMenuCache::~AlbumMenuCache() = default;

void AlbumMenuCache::clear() {
  rendered_ = false;
  texts_.reset();
  menu_.clear();
  frame_.clear();
  items_at_ = std::string::npos;
  tops_.clear();
  albums_.clear();
  items_.clear();
  index_.reset();
}

AlbumMenuCache& album_menu_cache() {
  static AlbumMenuCache cache;
  return cache;
}

std::string* shown_album_menu(const std::string& current_album_id, std::string* out,
                              bool* no_albums) {
  AlbumMenuCache& cache = album_menu_cache();
  // The menu follows the albums where they lie, under the state's lock:
  // nothing of them is copied but what the menu shows anew.
  gallery_state().visit_categories([&](const std::vector<CategoryRecord>& list, int count) {
    *no_albums = list.empty();
    cache.bring_up_to(count, list);
  });
  return cache.kept_menu(current_album_id, out);
}

void follow_albums_written() {
  AlbumMenuCache& cache = album_menu_cache();
  if (!cache.rendered()) return;
  gallery_state().visit_kept_categories(
      [&](const std::vector<CategoryRecord>& list, int count) { cache.bring_up_to(count, list); });
}

}  // namespace gallery
