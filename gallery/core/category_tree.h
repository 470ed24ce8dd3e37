// The album tree, derived in memory from the albums' uppercats texts.
//
// Albums are stored flat; each one's uppercats is the comma list of ids from
// its top-level ancestor down to itself ("1,5,9" is album 9 in 5 in 1), and a
// top-level album's uppercats is exactly its own id. These helpers work on
// album lists the caller has already read and never touch the database.
//
// Album C lies below album R when "," + C.uppercats + "," begins with
// "," + R.uppercats + "," and is longer, so whole ids are compared ("1,50" is
// not below "1,5"). Ids are compared as texts ("5" and "05" differ). A path is
// an uppercats split at "," with empty fields dropped.
//
// Output lists are only appended to, never cleared; "once each" is judged
// against everything the output already holds. Every function returns 0.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/view_table.h"
#include "storage/records.h"

namespace gallery {

// The album of `albums` whose id is `id`, or null.
const CategoryRecord* find_category(const std::vector<CategoryRecord>& albums,
                                    const std::string& id);

// Whether the album path `uppercats` holds the whole id `id`.
bool uppercats_hold(const std::string& uppercats, const std::string& id);

// Appends the leaf albums of `albums`: every album that is not top-level and
// has no album below it, once each, ordered by the first album of the list
// whose walk down the tree ends there.
int pick_menu_descendants(const std::vector<CategoryRecord>& albums,
                          std::vector<CategoryRecord>* out);

// Adds to every album its number of distinct albums below it at any depth
// (subalbum_count) and the sum of their own image counts
// (subalbum_image_count). The (ancestor, album) pairs come from the paths of
// the leaf albums; an ancestor id that names no album of the list counts for
// nothing. The counts are added to what the records hold, so run it once on
// a freshly read list.
int sum_category_tree(std::vector<CategoryRecord>* albums);

// Appends the albums directly below the albums named in `selection` (a comma
// list of ids, taken as it stands: " 5" does not name album 5), once each, in
// order of discovery along the leaf paths. On each path only the child of the
// highest selected album is taken.
int collect_subcategories(std::string_view selection, const std::vector<CategoryRecord>& albums,
                          std::vector<CategoryRecord>* out);

// Appends the albums that follow album `id` at depth `depth` + 1 in the paths
// of `records`, once each, in order of first appearance; each is the first
// album of `candidates` with that id, and an id no candidate carries is left
// out. A negative depth matches nothing.
int child_categories_at_level(int depth, std::string_view id,
                              const std::vector<CategoryRecord>& records,
                              const std::vector<CategoryRecord>& candidates,
                              std::vector<CategoryRecord>* out);

// The leaf albums pick_menu_descendants appends to an empty list, in the
// same order, as places in `albums` (no record copied).
std::vector<const CategoryRecord*> menu_descendants(const std::vector<CategoryRecord>& albums);

// The results of child_categories_at_level for every (depth, id) of the
// paths at once: building it reads each path once, so a whole nested menu
// costs one pass over the records instead of one pass per album shown.
// It keeps its own copy of the ids it looks up, and no view of the records:
// only children() reads the candidates, which must live while it runs.
class CategoryChildIndex {
 public:
  CategoryChildIndex(const std::vector<CategoryRecord>& records,
                     const std::vector<CategoryRecord>& candidates);
  CategoryChildIndex(const std::vector<const CategoryRecord*>& records,
                     const std::vector<CategoryRecord>& candidates);

  // The albums child_categories_at_level(depth, id, records, candidates)
  // would append to an empty list, in the same order.
  std::vector<const CategoryRecord*> children(int depth, std::string_view id) const;
  // The same children as the records at their places in `list`, a list
  // as long as the candidates whose albums carry the same ids and paths,
  // place by place, whatever else of them changed.
  std::vector<const CategoryRecord*> children_in(int depth, std::string_view id,
                                                 const std::vector<CategoryRecord>& list) const;
  // The places of those children in the candidates (and in such a list).
  std::span<const size_t> child_places(int depth, std::string_view id) const;

 private:
  // An album of a path: its depth and its id as the path names it.
  struct Place {
    size_t depth = 0;
    std::string_view id;
    bool operator==(const Place&) const = default;
  };
  struct PlaceHash {
    size_t operator()(const Place& place) const {
      return std::hash<std::string_view>()(place.id) * 31 + place.depth;
    }
  };

  struct HeldHash {
    size_t operator()(const std::pair<const std::vector<size_t>*, size_t>& held) const {
      return std::hash<const void*>()(held.first) * 31 + held.second;
    }
  };
  // The (children of a place, candidate position) pairs taken in.
  using Held = std::unordered_set<std::pair<const std::vector<size_t>*, size_t>, HeldHash>;

  // Takes in the path of one record, taken in after the path `last`.
  void add_path(std::string_view uppercats, std::string_view last, const ViewTable& first,
                Held* held);

  const std::vector<CategoryRecord>& candidates_;
  std::unordered_map<Place, std::vector<size_t>, PlaceHash> children_;  // candidate positions
  std::deque<std::string> key_texts_;  // the ids the keys of children_ view
};

}  // namespace gallery
