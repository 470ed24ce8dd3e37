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

// The items of the tag cache's tags, each made when first asked for and
// kept while the tag, its count and the span stay as they were: a menubar
// of thousands of tags is put together from them. Each item has a slot that
// stays its own while tags come before it, so that what is kept by slot
// (the pieces of a result menu) holds; slots are numbered anew only when
// tags went or moved.
// Only requests that hold the request mutex make menubars.
class KeptItems {
 public:
  // Brings the items in line with the state's tag cache and `span`: the
  // changes the cache logged since the last follow, when it knows them,
  // else in a pass over the tags; the other calls answer for what was
  // followed last. Each follow that finds a change has a number, higher
  // than the last one's (one that finds none keeps it).
  uint64_t follow(const std::string& span, const GalleryState& state) {
    const std::vector<TagRecord>& tags = state.tags;
    std::vector<GalleryState::TagChange> changes;
    const bool logged =
        followed_tags_ != 0 && span == span_ && state.tag_changes_since(followed_tags_, &changes);
    followed_tags_ = state.tags_serial();
    if (logged && changes.empty()) return serial_;
    ++serial_;
    if (logged && follow_changes(changes, tags)) return serial_;
    if (span != span_) {
      items_.clear();
      slot_at_.clear();
      changed_in_.clear();
      by_id_.clear();
      span_ = span;
      renumber(0);  // no slot maps: every item is made anew
    }
    // One pass while every tag is where it was; when one is not, the items
    // take the places of their tags, numbered anew, and every place takes
    // its tag in.
    bool same_places = slot_at_.size() == tags.size();
    for (size_t place = 0; same_places && place < tags.size(); ++place) {
      same_places = items_[slot_at_[place]].id == tags[place].id;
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
  bool order_changed_since(uint64_t serial) const { return order_changed_in_ > serial; }
  // Whether the slots now of the items in each slot after follow `serial`
  // are known: not numbered anew since, or once, from slots it noted.
  bool slots_known_since(uint64_t serial) const {
    return renumbered_in_ <= serial || (renumbered_before_ <= serial && !renumbered_to_.empty());
  }
  // The slot now of the item that was in `slot` after follow `serial`
  // (slots_known_since(serial)), or kGone when its tag is gone.
  uint32_t slot_now(uint32_t slot, uint64_t serial) const {
    return renumbered_in_ <= serial ? slot : renumbered_to_[slot];
  }
  static constexpr uint32_t kGone = UINT32_MAX;
  // Whether the item in `slot` changed after follow `serial`.
  bool changed_since(uint32_t slot, uint64_t serial) const { return changed_in_[slot] > serial; }

  // The slot of the tag at `place`.
  uint32_t slot_at(size_t place) const { return slot_at_[place]; }
  // The item in `slot`.
  const std::string& item(uint32_t slot) {
    Kept& kept = items_[slot];
    if (!kept.made) {
      kept.html = menubar_item(span_, kept.id, kept.name, kept.nb);
      kept.made = true;
    }
    return kept.html;
  }
  // Whether the tag in `slot` has images.
  bool linked(uint32_t slot) const { return items_[slot].nb > 0; }
  // Every slot, in the order of the tags' ids (their leading numbers).
  template <typename Visit>
  void each_by_id(Visit visit) const {
    for (const auto& [number, slot] : by_id_) visit(slot);
  }
  // The slots of the tag whose id is `id`.
  template <typename Visit>
  void each_slot_of(std::string_view id, Visit visit) const {
    each_numbered(id, [&](uint32_t slot) {
      if (items_[slot].id == id) visit(slot);
    });
  }
  bool empty() const { return slot_at_.empty(); }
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
    const uint32_t slot = slot_at_[place];
    Kept& kept = items_[slot];
    if (kept.id == tag.id && kept.name == tag.name && kept.nb == tag.nb) return;
    kept.id = tag.id;
    kept.name = tag.name;
    kept.nb = tag.nb;
    kept.made = false;
    changed_in_[slot] = serial_;
  }

  // Takes in the logged `changes`: the tags that came get new slots at
  // their places, and only the places named take their tags in. False,
  // changing nothing, when the items do not match what the log says.
  bool follow_changes(const std::vector<GalleryState::TagChange>& changes,
                      const std::vector<TagRecord>& tags) {
    // The places named and those of the tags that came, counted as they
    // are now: a tag that came later moves those at and after its place.
    std::vector<size_t> named;
    std::vector<size_t> arrived;
    for (const GalleryState::TagChange& change : changes) {
      if (change.arrived != GalleryState::kNoTagArrived) {
        for (size_t& place : named) place += place >= change.arrived ? 1 : 0;
        for (size_t& place : arrived) place += place >= change.arrived ? 1 : 0;
        arrived.push_back(change.arrived);
      }
      named.insert(named.end(), change.places.begin(), change.places.end());
    }
    std::sort(arrived.begin(), arrived.end());
    if (slot_at_.size() + arrived.size() != tags.size()) return false;
    for (size_t i = 0; i < arrived.size(); ++i)
      if (arrived[i] >= tags.size() || arrived[i] - i > slot_at_.size()) return false;
    // The place a tag now at `place` had, when it was there before.
    const auto place_before = [&](size_t place) {
      return place - static_cast<size_t>(std::lower_bound(arrived.begin(), arrived.end(), place) -
                                         arrived.begin());
    };
    for (const size_t place : named) {
      if (place >= tags.size()) return false;
      if (std::binary_search(arrived.begin(), arrived.end(), place)) continue;
      if (items_[slot_at_[place_before(place)]].id != tags[place].id) return false;
    }
    for (const size_t place : arrived) {
      // Its id kept in a slot: which slot its links show would be unknown.
      bool kept_elsewhere = false;
      each_slot_of(tags[place].id, [&](uint32_t) { kept_elsewhere = true; });
      if (kept_elsewhere) return false;
    }
    // The tags that came take their places in order, each after those
    // before it.
    for (const size_t place : arrived) {
      const auto slot = static_cast<uint32_t>(items_.size());
      items_.emplace_back();
      changed_in_.push_back(serial_);
      slot_at_.insert(slot_at_.begin() + static_cast<ptrdiff_t>(place), slot);
      const std::pair<int64_t, uint32_t> key(leading_int64(tags[place].id), slot);
      by_id_.insert(std::upper_bound(by_id_.begin(), by_id_.end(), key), key);
    }
    if (!arrived.empty()) order_changed_in_ = serial_;
    for (const size_t place : named) take_in(place, tags[place]);
    for (const size_t place : arrived) take_in(place, tags[place]);
    return true;
  }

  // Notes that follow serial_ numbers the slots anew, from `old_slots`
  // slots (renumbered_to_ then says where each went; cleared: unknown).
  void renumber(size_t old_slots) {
    renumbered_before_ = renumbered_in_;
    renumbered_in_ = serial_;
    order_changed_in_ = serial_;
    renumbered_to_.assign(old_slots, kGone);
  }

  // Puts the kept items in the slots of their tags' places in `tags` (found
  // in order where the tags kept their order, else through the index), and
  // notes where each old slot went.
  void rearrange(const std::vector<TagRecord>& tags) {
    std::vector<Kept> old = std::move(items_);
    std::vector<uint64_t> old_changed = std::move(changed_in_);
    const std::vector<uint32_t> old_slots = std::move(slot_at_);  // by old place
    std::vector<uint32_t> old_place(old.size(), kGone);           // by old slot
    for (size_t place = 0; place < old_slots.size(); ++place)
      old_place[old_slots[place]] = static_cast<uint32_t>(place);
    // Room for tags that come later, taken in without a move of every
    // item.
    const size_t room = tags.size() + tags.size() / 8 + 16;
    items_.clear();
    items_.reserve(room);
    items_.resize(tags.size());
    changed_in_.reserve(room);
    changed_in_.assign(tags.size(), serial_);
    slot_at_.reserve(room);
    slot_at_.resize(tags.size());
    for (size_t place = 0; place < tags.size(); ++place)
      slot_at_[place] = static_cast<uint32_t>(place);
    renumber(old.size());
    arrived_.clear();
    const bool indexed = by_id_.size() == old.size();
    bool id_shown_twice = false;  // a tag came with the id of one kept
    size_t next = 0;              // the old place after the last one taken
    for (size_t place = 0; place < tags.size(); ++place) {
      const std::string& id = tags[place].id;
      uint32_t from = kGone;
      if (next < old_slots.size() && renumbered_to_[old_slots[next]] == kGone &&
          old[old_slots[next]].id == id) {
        from = old_slots[next];
      } else if (indexed) {
        bool kept_elsewhere = false;
        each_numbered(id, [&](uint32_t at) {
          // A taken item was moved out: its id is that of its new slot.
          if (renumbered_to_[at] != kGone) {
            if (tags[renumbered_to_[at]].id == id) kept_elsewhere = true;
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
      renumbered_to_[from] = static_cast<uint32_t>(place);
      next = old_place[from] + size_t{1};
    }
    // Not known: the old slots, or which slot of an id its links show.
    if (!indexed || id_shown_twice) renumbered_to_.clear();
  }

  // The indexed slots whose id has the leading number of `id`, in order.
  template <typename Visit>
  void each_numbered(std::string_view id, Visit visit) const {
    const int64_t number = leading_int64(id);
    auto at = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(number, uint32_t{0}));
    for (; at != by_id_.end() && at->first == number; ++at) visit(at->second);
  }

  // Indexes the slots of `tags` (numbered anew, one per place) by id.
  // Where the slots came from known ones, the old index is carried over
  // and the tags that came are merged in; else each id is read once, not
  // at every comparison of the sort (25,000 tags).
  void index_ids(const std::vector<TagRecord>& tags) {
    std::vector<std::pair<int64_t, uint32_t>> index;
    index.reserve(items_.capacity());
    if (!renumbered_to_.empty() && by_id_.size() == renumbered_to_.size()) {
      for (const auto& [number, slot] : by_id_)
        if (renumbered_to_[slot] != kGone) index.emplace_back(number, renumbered_to_[slot]);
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
    // Slots of one id out of order (ids shown twice) are put in order.
    if (!std::is_sorted(index.begin(), index.end())) std::sort(index.begin(), index.end());
    by_id_ = std::move(index);
  }

  std::string span_;
  std::vector<Kept> items_;           // by slot
  std::vector<uint32_t> slot_at_;     // by place, the slot of its item
  std::vector<uint64_t> changed_in_;  // by slot, apart from items_: read in one sweep
  uint64_t serial_ = 0;
  uint64_t followed_tags_ = 0;           // GalleryState::tags_serial() at the last follow
  uint64_t order_changed_in_ = 0;        // the last follow where a tag came, went or moved
  uint64_t renumbered_in_ = 0;           // the last follow that numbered the slots anew
  uint64_t renumbered_before_ = 0;       // the one before it
  std::vector<uint32_t> renumbered_to_;  // by old slot, its slot after renumbered_in_
  std::vector<uint32_t> arrived_;        // the slots of tags that came then
  // (leading number of the id, slot), sorted.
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
  // Where the item in a slot met through the rows lies in `html` (nothing
  // when the tag had no images).
  struct Piece {
    uint32_t slot;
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
      kept->each_by_id([&](uint32_t slot) { add(kept, slot); });
      return;
    }
    // No tag in the cache: no link could show, and none is read.
    if (kept->empty()) return;
    std::vector<ImageTagRow> rows;
    image_db().get_menubar_tags(join_id_texts(listing), &rows);
    html.reserve(kept->bytes_for(rows.size()));
    for (const ImageTagRow& row : rows) {
      kept->each_slot_of(row.tag_id, [&](uint32_t slot) { add(kept, slot); });
    }
  }

  // The same pieces in the slots of their tags now, the items that changed
  // since items_serial made anew. A tag that came since has no link to the
  // listed images: the links of those stayed as they were, and the links
  // of a tag go with it.
  void splice(KeptItems* kept) {
    std::string old = std::move(html);
    html.clear();
    html.reserve(old.size() + 256);
    size_t kept_pieces = 0;
    // The old bytes of the unchanged pieces met since the last changed one,
    // appended in one piece.
    size_t run_from = 0;
    size_t run_size = 0;
    const auto append_run = [&] {
      html.append(old, run_from, run_size);
      run_size = 0;
    };
    for (const Piece& piece : pieces) {
      const uint32_t slot = kept->slot_now(piece.slot, items_serial);
      if (slot == KeptItems::kGone) continue;  // its tag, and so its links, are gone
      if (kept->changed_since(slot, items_serial)) {
        append_run();
        const auto at = static_cast<uint32_t>(html.size());
        if (kept->linked(slot)) html += kept->item(slot);
        pieces[kept_pieces++] = Piece{slot, at, static_cast<uint32_t>(html.size() - at)};
        continue;
      }
      if (run_from + run_size != piece.at) {
        append_run();
        run_from = piece.at;
      }
      pieces[kept_pieces++] =
          Piece{slot, static_cast<uint32_t>(html.size() + run_size), piece.size};
      run_size += piece.size;
    }
    append_run();
    pieces.resize(kept_pieces);
  }

  void add(KeptItems* kept, uint32_t slot) {
    const auto at = static_cast<uint32_t>(html.size());
    if (kept->linked(slot)) html += kept->item(slot);
    pieces.push_back(Piece{slot, at, static_cast<uint32_t>(html.size() - at)});
  }

  bool made = false;
  uint64_t ids_serial = 0;             // of the listing it was made for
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
    // The listing is known by its serial, and copied only for a new menu.
    bool holds = false;
    std::vector<std::string> ids;
    uint64_t ids_serial = 0;
    state.visit_result_ids([&](const std::vector<std::string>& listed, uint64_t serial_now) {
      ids_serial = serial_now;
      holds = last.made && serial_now == last.ids_serial &&
              (listed.empty() ? !kept.order_changed_since(last.items_serial)
                              : last.links_serial == state.result_links_serial &&
                                    kept.slots_known_since(last.items_serial));
      if (!holds) ids = listed;
    });
    if (holds) {
      // Nothing followed since: the menubar is the last one as it stands.
      if (serial != last.items_serial) last.splice(&kept);
    } else {
      last.build(&kept, ids);
      last.ids_serial = ids_serial;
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
      const uint32_t slot = kept.slot_at(place);
      if (kept.linked(slot)) items += kept.item(slot);
    }
    state.all_tags_html = std::move(items);
  }
  wrap_menubar(state.all_tags_html, out);
}

}  // namespace gallery
