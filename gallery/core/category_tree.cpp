#include "core/category_tree.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/string_util.h"
#include "base/view_table.h"

namespace gallery {

namespace {

std::vector<std::string> path_of(const CategoryRecord& album) {
  std::vector<std::string> path;
  split_string(",", true, "", &path, album.uppercats);
  return path;
}

// The ids an output list already holds, so that appending "once each" does
// not rescan the list.
std::unordered_set<std::string> ids_in(const std::vector<CategoryRecord>& list) {
  std::unordered_set<std::string> ids;
  for (const CategoryRecord& record : list) ids.insert(record.id);
  return ids;
}

// Id -> position of the first album of the list that carries it.
std::unordered_map<std::string, size_t> first_positions(const std::vector<CategoryRecord>& list) {
  std::unordered_map<std::string, size_t> first;
  for (size_t i = 0; i < list.size(); ++i) first.emplace(list[i].id, i);
  return first;
}

void append_once(const CategoryRecord& album, std::unordered_set<std::string>* held,
                 std::vector<CategoryRecord>* out) {
  if (held->insert(album.id).second) out->push_back(album);
}

// How many characters `a` and `b` have in common from their start.
size_t shared_length(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t n = 0;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// Positions of the leaf albums, each id once: for every album N in list
// order, walk the whole list moving down to each album below the current
// one; keep where the walk ends unless it is top-level.
//
// An album is below another when the other's path, wrapped in commas, is a
// shorter prefix of its own: one of its own path's prefixes that end at a
// comma. The positions below each such prefix, in list order, let every
// step of the walk find the next album below at once, instead of testing
// every album against every album.
//
// The walk looks up whole wrapped paths only, and an album is not below
// itself: the prefixes kept are those that end at a comma inside the
// path, without the wrapping (",a,b," as "a,b" for the path "a,b,c").
//
// The prefixes are numbered as they are met, and the positions below each
// lie in one array, prefix after prefix (in list order within one); each
// album's own path is looked up once, not at every step of every walk.
std::vector<size_t> leaf_positions(const std::vector<CategoryRecord>& albums) {
  constexpr uint32_t kNone = UINT32_MAX;
  ViewTable prefixes(albums.size() / 4);
  std::vector<std::pair<uint32_t, uint32_t>> met;  // (prefix, position below it)
  met.reserve(albums.size() * 3);
  // Albums side by side mostly share the start of their paths: a prefix
  // that ends where the last path's did takes its number without a lookup.
  std::string_view last_path;
  std::vector<uint32_t> last_numbers, numbers;  // the prefixes of each comma, in order
  for (size_t c = 0; c < albums.size(); ++c) {
    const std::string_view path = albums[c].uppercats;
    const size_t common = shared_length(path, last_path);
    numbers.clear();
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] != ',') continue;
      uint32_t number = 0;
      if (i < common && numbers.size() < last_numbers.size()) {
        number = last_numbers[numbers.size()];
      } else {
        number =
            prefixes.try_emplace(path.substr(0, i), static_cast<uint32_t>(prefixes.size())).first;
      }
      numbers.push_back(number);
      met.emplace_back(number, static_cast<uint32_t>(c));
    }
    last_path = path;
    std::swap(last_numbers, numbers);
  }
  // below[starts[k], starts[k + 1]): the positions below prefix k.
  std::vector<uint32_t> starts(prefixes.size() + 1, 0);
  for (const auto& [prefix, c] : met) ++starts[prefix + 1];
  for (size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<uint32_t> below(met.size());
  std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
  for (const auto& [prefix, c] : met) below[filled[prefix]++] = c;
  std::vector<uint32_t> own(albums.size(), kNone);  // the prefix each album's path is
  for (size_t r = 0; r < albums.size(); ++r) {
    const uint32_t* found = prefixes.find(albums[r].uppercats);
    if (found != nullptr) own[r] = *found;
  }

  std::vector<size_t> leaves;
  ViewTable seen(albums.size());
  for (size_t n = 0; n < albums.size(); ++n) {
    size_t r = n;
    size_t from = 0;  // the walk has tested the positions before this one
    while (own[r] != kNone) {
      const auto first = below.begin() + starts[own[r]];
      const auto last = below.begin() + starts[own[r] + 1];
      const auto next = std::lower_bound(first, last, from);
      if (next == last) break;
      r = *next;
      from = r + 1;
    }
    const CategoryRecord& leaf = albums[r];
    if (leaf.id != leaf.uppercats && seen.try_emplace(leaf.id, 0).second) leaves.push_back(r);
  }
  return leaves;
}

}  // namespace

int pick_menu_descendants(const std::vector<CategoryRecord>& albums,
                          std::vector<CategoryRecord>* out) {
  std::unordered_set<std::string> held = ids_in(*out);
  for (size_t leaf : leaf_positions(albums)) append_once(albums[leaf], &held, out);
  return 0;
}

int sum_category_tree(std::vector<CategoryRecord>* albums) {
  // Only the first album with an id can enter a pair: any later one carries
  // the same id and so is already held for that ancestor.
  const std::unordered_map<std::string, size_t> first = first_positions(*albums);

  // Ancestor id -> positions of the albums below it, each once.
  std::unordered_map<std::string, std::unordered_set<size_t>> below;
  for (size_t leaf : leaf_positions(*albums)) {
    const std::vector<std::string> path = path_of((*albums)[leaf]);
    for (size_t j = 1; j < path.size(); ++j) {
      auto album = first.find(path[j]);
      if (album == first.end()) continue;
      for (size_t k = 0; k < j; ++k) below[path[k]].insert(album->second);
    }
  }

  for (CategoryRecord& album : *albums) {
    auto entry = below.find(album.id);
    if (entry == below.end()) continue;
    for (size_t a : entry->second) {
      album.subalbum_count += 1;
      album.subalbum_image_count += (*albums)[a].image_count;
    }
  }
  return 0;
}

int collect_subcategories(std::string_view selection, const std::vector<CategoryRecord>& albums,
                          std::vector<CategoryRecord>* out) {
  const std::string wrapped_selection = "," + std::string(selection) + ",";

  const std::unordered_map<std::string, size_t> first = first_positions(albums);
  std::unordered_set<std::string> held = ids_in(*out);
  for (size_t leaf : leaf_positions(albums)) {
    const std::vector<std::string> path = path_of(albums[leaf]);
    for (size_t i = 1; i < path.size(); ++i) {
      if (wrapped_selection.find("," + path[i - 1] + ",") == std::string::npos) continue;
      auto child = first.find(path[i]);
      if (child == first.end()) continue;
      append_once(albums[child->second], &held, out);
      break;
    }
  }
  return 0;
}

int child_categories_at_level(int depth, std::string_view id,
                              const std::vector<CategoryRecord>& records,
                              const std::vector<CategoryRecord>& candidates,
                              std::vector<CategoryRecord>* out) {
  std::unordered_set<std::string> held = ids_in(*out);
  for (const CategoryRecord* child : CategoryChildIndex(records, candidates).children(depth, id))
    append_once(*child, &held, out);
  return 0;
}

std::vector<const CategoryRecord*> menu_descendants(const std::vector<CategoryRecord>& albums) {
  std::vector<const CategoryRecord*> leaves;
  // leaf_positions names each id once already.
  for (size_t leaf : leaf_positions(albums)) leaves.push_back(&albums[leaf]);
  return leaves;
}

namespace {

// Id -> position of the first album of `list` that carries it, by views of
// the list's ids.
ViewTable first_places(const std::vector<CategoryRecord>& list) {
  ViewTable first(list.size());
  for (size_t i = 0; i < list.size(); ++i) first.try_emplace(list[i].id, static_cast<uint32_t>(i));
  return first;
}

std::vector<const CategoryRecord*> places_of(const std::vector<CategoryRecord>& records) {
  std::vector<const CategoryRecord*> places;
  places.reserve(records.size());
  for (const CategoryRecord& record : records) places.push_back(&record);
  return places;
}

}  // namespace

CategoryChildIndex::CategoryChildIndex(const std::vector<CategoryRecord>& records,
                                       const std::vector<CategoryRecord>& candidates)
    : CategoryChildIndex(places_of(records), candidates) {}

CategoryChildIndex::CategoryChildIndex(const std::vector<const CategoryRecord*>& records,
                                       const std::vector<CategoryRecord>& candidates)
    : candidates_(candidates) {
  const ViewTable first = first_places(candidates);
  // About one children list per album that has children.
  children_.reserve(candidates.size() / 2);
  Held held;
  std::string_view last;
  for (const CategoryRecord* record : records) {
    add_path(record->uppercats, last, first, &held);
    last = record->uppercats;
  }
}

// Children lists up to this long are searched for a repeat; longer ones
// keep their children in the held pairs.
constexpr size_t kSearchedChildren = 16;

void CategoryChildIndex::add_path(std::string_view uppercats, std::string_view last,
                                  const ViewTable& first, Held* held) {
  // The ids that end where they ended in the last path, after the same
  // text, were taken in with it.
  const size_t common = shared_length(uppercats, last);
  // The path's ids (split_string at ",", empty fields dropped), in views.
  std::string_view parent;
  size_t level = 0;
  bool has_parent = false;
  size_t start = 0;
  for (size_t i = 0; i <= uppercats.size(); ++i) {
    if (i < uppercats.size() && uppercats[i] != ',') continue;
    const std::string_view id = uppercats.substr(start, i - start);
    start = i + 1;
    if (id.empty()) continue;
    const bool in_last = i <= common && (i == last.size() || last[i] == ',');
    if (has_parent && !in_last) {
      const uint32_t* child = first.find(id);
      if (child != nullptr) {
        // Each child once below its parent, in order of first appearance:
        // a short list is searched, a long one through the held pairs.
        auto entry = children_.find(Place{level, parent});
        if (entry == children_.end()) {
          key_texts_.emplace_back(parent);  // the index keeps no view of the records
          entry = children_.emplace(Place{level, key_texts_.back()}, std::vector<size_t>()).first;
        }
        std::vector<size_t>& below = entry->second;
        const size_t place = *child;
        if (below.size() < kSearchedChildren) {
          if (std::find(below.begin(), below.end(), place) == below.end()) {
            below.push_back(place);
            if (below.size() == kSearchedChildren)
              for (size_t taken : below) held->insert({&below, taken});
          }
        } else if (held->insert({&below, place}).second) {
          below.push_back(place);
        }
      }
    }
    if (has_parent) ++level;
    parent = id;
    has_parent = true;
  }
}

std::vector<const CategoryRecord*> CategoryChildIndex::children(int depth,
                                                                std::string_view id) const {
  return children_in(depth, id, candidates_);
}

std::vector<const CategoryRecord*> CategoryChildIndex::children_in(
    int depth, std::string_view id, const std::vector<CategoryRecord>& list) const {
  std::vector<const CategoryRecord*> out;
  for (size_t position : child_places(depth, id)) out.push_back(&list[position]);
  return out;
}

std::span<const size_t> CategoryChildIndex::child_places(int depth, std::string_view id) const {
  if (depth < 0) return {};
  auto entry = children_.find(Place{static_cast<size_t>(depth), id});
  if (entry == children_.end()) return {};
  return entry->second;
}

const CategoryRecord* find_category(const std::vector<CategoryRecord>& albums,
                                    const std::string& id) {
  for (const CategoryRecord& album : albums) {
    if (album.id == id) return &album;
  }
  return nullptr;
}

bool uppercats_hold(const std::string& uppercats, const std::string& id) {
  return ("," + uppercats + ",").find("," + id + ",") != std::string::npos;
}

}  // namespace gallery
