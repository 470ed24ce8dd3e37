#include "pages/tag_menubar.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "core/gallery_state.h"
#include "core/services.h"
#include "pages/language_store.h"
#include "pages/page_fill.h"
#include "pages/translation_marks.h"
#include "storage/gallery_db.h"
#include "storage/id_list.h"
#include "storage/image_db.h"

namespace gallery {
namespace {

std::string menubar_item(const std::string& span, const std::string& id, const std::string& name,
                         int32_t nb) {
  std::string item = span;
  fill_text(&item, "{$id}", id, TextContext::kUrlComponent);
  fill_text(&item, "{$name}", name, TextContext::kHtml);
  fill_text(&item, "{$title}", name + " " + std::to_string(nb), TextContext::kAttribute);
  return item;
}

// The items of the tag cache's tags, by their place in it, each made when
// first asked for and kept while the tag at that place, its count and the
// span stay as they were: a menubar of thousands of tags is put together
// from them.
// Only requests that hold the request mutex make menubars.
class KeptItems {
 public:
  // Brings the items in line with the state's tag cache and `span`: at
  // the places the cache changed, when it knows them, else in a pass over
  // the tags; the other calls answer for what was followed last. Each
  // follow that finds a change has a number, higher than the last one's
  // (one that finds none keeps it). Items of tags that moved to other
  // places (a tag came or went before them) move with them.
  uint64_t follow(const std::string& span, const GalleryState& state) {
    const std::vector<TagRecord>& tags = state.tags;
    // The places the tag cache changed since the last follow, when it
    // knows them: only those are taken in, and nothing at all when none
    // changed (the follow is the last one).
    std::vector<size_t> changed;
    bool known = followed_tags_ != 0 && span == span_ && items_.size() == tags.size() &&
                 state.tag_places_changed_since(followed_tags_, &changed);
    for (size_t i = 0; known && i < changed.size(); ++i)
      known = changed[i] < tags.size() && items_[changed[i]].id == tags[changed[i]].id;
    followed_tags_ = state.tags_serial();
    if (known) {
      if (changed.empty()) return serial_;
      ++serial_;
      moved_before_ = moved_in_;
      moved_to_.clear();
      for (const size_t place : changed) take_in(place, tags[place]);
      return serial_;
    }
    ++serial_;
    moved_before_ = moved_in_;
    moved_to_.clear();
    if (span != span_) {
      items_.clear();
      changed_in_.clear();
      by_id_.clear();
      span_ = span;
      moved_in_ = serial_;  // no place maps: every item is made anew
    }
    // One pass while every tag is where it was; when one is not, the items
    // move first and every place takes its tag in.
    bool same_places = items_.size() == tags.size();
    for (size_t place = 0; same_places && place < tags.size(); ++place) {
      same_places = items_[place].id == tags[place].id;
      if (same_places) take_in(place, tags[place]);
    }
    if (!same_places) {
      rearrange(tags);
      for (size_t place = 0; place < tags.size(); ++place) take_in(place, tags[place]);
      index_ids(tags);
    }
    return serial_;
  }
  // Whether a tag came, went or moved to another place after follow
  // `serial`.
  bool moved_since(uint64_t serial) const { return moved_in_ > serial; }
  // Whether the places now of the tags at each place after follow
  // `serial` are known: nothing moved since, or only the last follow moved
  // them, from places it noted.
  bool places_known_since(uint64_t serial) const {
    return moved_in_ <= serial ||
           (moved_in_ == serial_ && moved_before_ <= serial && !moved_to_.empty());
  }
  // The place now of the tag that stood at `place` after follow `serial`
  // (places_known_since(serial)), or kGone when the tag is gone.
  uint32_t place_now(uint32_t place, uint64_t serial) const {
    return moved_in_ <= serial ? place : moved_to_[place];
  }
  static constexpr uint32_t kGone = UINT32_MAX;
  // Whether the item at `place` changed after follow `serial`.
  bool changed_since(size_t place, uint64_t serial) const { return changed_in_[place] > serial; }

  // The item of the tag at `place`.
  const std::string& item(size_t place) {
    Kept& kept = items_[place];
    if (!kept.made) {
      kept.html = menubar_item(span_, kept.id, kept.name, kept.nb);
      kept.made = true;
    }
    return kept.html;
  }
  // Whether the tag at `place` has images.
  bool linked(size_t place) const { return items_[place].nb > 0; }
  // Every place, in the order of the tags' ids (their leading numbers),
  // places of one id in their order.
  template <typename Visit>
  void each_by_id(Visit visit) const {
    for (const auto& [number, place] : by_id_) visit(place);
  }
  // The places of the tag whose id is `id`, in their order.
  template <typename Visit>
  void each_place_of(std::string_view id, Visit visit) const {
    each_numbered(id, [&](uint32_t place) {
      if (items_[place].id == id) visit(place);
    });
  }
  bool empty() const { return items_.empty(); }
  // About how many bytes `count` items take.
  size_t bytes_for(size_t count) const { return count * (span_.size() + 32); }

 private:
  struct Kept {
    bool made = false;
    std::string id;
    std::string name;
    int32_t nb = 0;
    std::string html;
  };

  // The item at `place` made anew when `tag` differs from what it shows.
  void take_in(size_t place, const TagRecord& tag) {
    Kept& kept = items_[place];
    if (kept.id == tag.id && kept.name == tag.name && kept.nb == tag.nb) return;
    kept.id = tag.id;
    kept.name = tag.name;
    kept.nb = tag.nb;
    kept.made = false;
    changed_in_[place] = serial_;
  }

  // Moves each kept item to the place its tag has in `tags` (found in
  // order where the tags kept their order, else through the index), and
  // notes where each old place went.
  void rearrange(const std::vector<TagRecord>& tags) {
    if (insert_arrived(tags)) {
      moved_in_ = serial_;
      return;
    }
    std::vector<Kept> old = std::move(items_);
    std::vector<uint64_t> old_changed = std::move(changed_in_);
    items_.clear();
    items_.resize(tags.size());
    changed_in_.assign(tags.size(), serial_);
    moved_to_.assign(old.size(), kGone);
    arrived_.clear();
    const bool indexed = by_id_.size() == old.size();
    bool id_shown_twice = false;  // a tag came with the id of one kept
    size_t next = 0;              // the old place after the last one taken
    for (size_t place = 0; place < tags.size(); ++place) {
      const std::string& id = tags[place].id;
      size_t from = kGone;
      if (next < old.size() && moved_to_[next] == kGone && old[next].id == id) {
        from = next;
      } else if (indexed) {
        bool kept_elsewhere = false;
        each_numbered(id, [&](uint32_t at) {
          // A taken item was moved out: its id is that of its new place.
          if (moved_to_[at] != kGone) {
            if (tags[moved_to_[at]].id == id) kept_elsewhere = true;
          } else if (old[at].id == id && from == kGone) {
            from = at;
          }
        });
        if (from == kGone && kept_elsewhere) id_shown_twice = true;
      }
      if (from == kGone) {
        arrived_.push_back(static_cast<uint32_t>(place));
        continue;
      }
      items_[place] = std::move(old[from]);
      changed_in_[place] = old_changed[from];
      moved_to_[from] = static_cast<uint32_t>(place);
      next = from + 1;
    }
    // Not known: the old places, or which place of an id its links show.
    if (!indexed || id_shown_twice) moved_to_.clear();
    moved_in_ = serial_;
  }

  // The usual change, one tag that came with every other in its order (a
  // tag added): the items after it move up one place where they lie.
  // False, changing nothing, for any other.
  bool insert_arrived(const std::vector<TagRecord>& tags) {
    const size_t count = items_.size();
    if (tags.size() != count + 1 || by_id_.size() != count) return false;
    size_t at = 0;
    while (at < count && items_[at].id == tags[at].id) ++at;
    for (size_t place = at; place < count; ++place)
      if (items_[place].id != tags[place + 1].id) return false;
    // Its id kept at another place: which place its links show is unknown.
    bool kept_elsewhere = false;
    each_numbered(tags[at].id, [&](uint32_t place) {
      kept_elsewhere = kept_elsewhere || items_[place].id == tags[at].id;
    });
    if (kept_elsewhere) return false;
    const auto offset = static_cast<ptrdiff_t>(at);
    items_.insert(items_.begin() + offset, Kept());
    changed_in_.insert(changed_in_.begin() + offset, serial_);
    moved_to_.resize(count);
    for (size_t place = 0; place < count; ++place)
      moved_to_[place] = static_cast<uint32_t>(place < at ? place : place + 1);
    arrived_.assign(1, static_cast<uint32_t>(at));
    return true;
  }

  // The indexed places whose id has the leading number of `id`, in order.
  template <typename Visit>
  void each_numbered(std::string_view id, Visit visit) const {
    const int64_t number = leading_int64(id);
    auto at = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(number, uint32_t{0}));
    for (; at != by_id_.end() && at->first == number; ++at) visit(at->second);
  }

  // Indexes the places of `tags` by id. Where the places moved from known
  // ones, the old index is carried over and the tags that came are merged
  // in; else each id is read once, not at every comparison of the sort
  // (25,000 tags).
  void index_ids(const std::vector<TagRecord>& tags) {
    std::vector<std::pair<int64_t, uint32_t>> index;
    index.reserve(tags.size());
    if (!moved_to_.empty() && by_id_.size() == moved_to_.size()) {
      for (const auto& [number, place] : by_id_)
        if (moved_to_[place] != kGone) index.emplace_back(number, moved_to_[place]);
      const size_t carried = index.size();
      for (const uint32_t place : arrived_)
        index.emplace_back(leading_int64(tags[place].id), place);
      std::sort(index.begin() + static_cast<ptrdiff_t>(carried), index.end());
      std::inplace_merge(index.begin(), index.begin() + static_cast<ptrdiff_t>(carried),
                         index.end());
    } else {
      for (size_t place = 0; place < tags.size(); ++place)
        index.emplace_back(leading_int64(tags[place].id), static_cast<uint32_t>(place));
    }
    // Places of one id out of order (ids shown twice) are put in order.
    if (!std::is_sorted(index.begin(), index.end())) std::sort(index.begin(), index.end());
    by_id_ = std::move(index);
  }

  std::string span_;
  std::vector<Kept> items_;
  uint64_t serial_ = 0;
  uint64_t followed_tags_ = 0;        // GalleryState::tags_serial() at the last follow
  uint64_t moved_in_ = 0;             // the last follow that moved places
  uint64_t moved_before_ = 0;         // the one before it
  std::vector<uint32_t> moved_to_;    // by old place, its place after follow moved_in_
  std::vector<uint32_t> arrived_;     // the places of tags that came then
  std::vector<uint64_t> changed_in_;  // by place, apart from items_: read in one sweep
  // (leading number of the id, place), sorted.
  std::vector<std::pair<int64_t, uint32_t>> by_id_;
};

KeptItems& kept_items() {
  static KeptItems items;
  return items;
}

std::string menubar_span() {
  std::string span;
  language_store().get_snippet("menubar_tags_span", &span);
  return span;
}

// The menu around the kept items, its mark translated here, in the
// language of this request: the cache holds no language, and the items
// (names escaped) hold no mark, so the menu is finished.
void wrap_menubar(const std::string& items, std::string* out) {
  out->clear();
  if (items.empty()) return;
  std::string bar;
  language_store().get_snippet("menubar_tags", &bar);
  translate_marks(&bar);
  const size_t at = bar.find("{$menubar_tags_span}");
  if (at == std::string::npos) {
    *out = std::move(bar);
    return;
  }
  out->reserve(bar.size() + items.size());
  out->append(bar, 0, at);
  *out += items;
  out->append(bar, at + std::string_view("{$menubar_tags_span}").size());
}

// The last menubar of a listing, kept by its tags: while the images and
// their tag links stay as they were, the next one is this one with the
// items of the tags that changed made anew.
struct ResultMenu {
  // Where the item of a tag place met through the rows lies in `html`
  // (nothing when the tag had no images).
  struct Piece {
    uint32_t place;
    uint32_t at;
    uint32_t size;
  };

  void build(KeptItems* kept, const std::vector<std::string>& listing) {
    html.clear();
    pieces.clear();
    made = true;
    // An empty listing names every tag that has a link, in the order of
    // the tag ids; the cache's counts are those of the links, so no link
    // is read.
    if (listing.empty()) {
      kept->each_by_id([&](size_t place) { add(kept, place); });
      return;
    }
    // No tag in the cache: no link could show, and none is read.
    if (kept->empty()) return;
    std::vector<ImageTagRow> rows;
    image_db().get_menubar_tags(join_id_texts(listing), &rows);
    html.reserve(kept->bytes_for(rows.size()));
    for (const ImageTagRow& row : rows) {
      kept->each_place_of(row.tag_id, [&](size_t place) { add(kept, place); });
    }
  }

  // The same pieces at the places of their tags now, the items that changed
  // since items_serial made anew. A tag that came since has no link to the
  // listed images: the links of those stayed as they were, and the links
  // of a tag go with it.
  void splice(KeptItems* kept) {
    std::string old = std::move(html);
    html.clear();
    html.reserve(old.size() + 256);
    size_t kept_pieces = 0;
    for (const Piece& piece : pieces) {
      const uint32_t place = kept->place_now(piece.place, items_serial);
      if (place == KeptItems::kGone) continue;  // its tag, and so its links, are gone
      const auto at = static_cast<uint32_t>(html.size());
      if (kept->changed_since(place, items_serial)) {
        if (kept->linked(place)) html += kept->item(place);
      } else {
        html.append(old, piece.at, piece.size);
      }
      pieces[kept_pieces++] = Piece{place, at, static_cast<uint32_t>(html.size() - at)};
    }
    pieces.resize(kept_pieces);
  }

  void add(KeptItems* kept, size_t place) {
    const auto at = static_cast<uint32_t>(html.size());
    if (kept->linked(place)) html += kept->item(place);
    pieces.push_back(
        Piece{static_cast<uint32_t>(place), at, static_cast<uint32_t>(html.size() - at)});
  }

  bool made = false;
  std::vector<std::string> ids;        // the listing it was made for
  uint64_t links_serial = UINT64_MAX;  // GalleryState::result_links_serial then
  uint64_t items_serial = 0;           // the follow of the kept items it was made after
  std::vector<Piece> pieces;
  std::string html;
};

ResultMenu& last_result_menu() {
  static ResultMenu menu;
  return menu;
}

}  // namespace

void tag_menubar_for_results(std::string* out) {
  GalleryState& state = gallery_state();
  state.drop_stale_caches();
  if (state.result_tags_html.empty()) {
    // The tag cache is used as it stands: this menubar does not fill it.
    KeptItems& kept = kept_items();
    const uint64_t serial = kept.follow(menubar_span(), state);
    ResultMenu& last = last_result_menu();
    // An empty listing names every linked tag: its menu holds while no tag
    // came or went. Another listing's holds while its images' links do.
    // The listing is compared where it lies, and copied only for a new menu.
    bool holds = false;
    std::vector<std::string> ids;
    state.visit_result_ids([&](const std::vector<std::string>& listed) {
      holds = last.made && listed == last.ids &&
              (listed.empty() ? !kept.moved_since(last.items_serial)
                              : last.links_serial == state.result_links_serial &&
                                    kept.places_known_since(last.items_serial));
      if (!holds) ids = listed;
    });
    if (holds) {
      // Nothing followed since: the menubar is the last one as it stands.
      if (serial != last.items_serial) last.splice(&kept);
    } else {
      last.build(&kept, ids);
      last.ids = std::move(ids);
      last.links_serial = state.result_links_serial;
    }
    last.items_serial = serial;
    state.result_tags_html = last.html;
  }
  wrap_menubar(state.result_tags_html, out);
}

void tag_menubar_all(std::string* out) {
  GalleryState& state = gallery_state();
  state.drop_stale_caches();
  if (state.all_tags_html.empty()) {
    state.fill_tags();
    KeptItems& kept = kept_items();
    kept.follow(menubar_span(), state);
    std::string items;
    for (size_t place = 0; place < state.tags.size(); ++place) {
      if (kept.linked(place)) items += kept.item(place);
    }
    state.all_tags_html = std::move(items);
  }
  wrap_menubar(state.all_tags_html, out);
}

}  // namespace gallery
