#include "core/category_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace gallery {
namespace {

CategoryRecord album(const std::string& id, const std::string& uppercats, int images = 0) {
  CategoryRecord record;
  record.id = id;
  record.uppercats = uppercats;
  record.image_count = images;
  record.name = "album " + id;
  return record;
}

std::string ids_of(const std::vector<CategoryRecord>& list) {
  std::string ids;
  for (const CategoryRecord& record : list) ids += (ids.empty() ? "" : ",") + record.id;
  return ids;
}

// "id:subalbum_count:subalbum_image_count" for every album, in list order.
std::string counts_of(const std::vector<CategoryRecord>& list) {
  std::string text;
  for (const CategoryRecord& record : list) {
    if (!text.empty()) text += " ";
    text += record.id + ":" + std::to_string(record.subalbum_count) + ":" +
            std::to_string(record.subalbum_image_count);
  }
  return text;
}

// Album 1 holds 5, which holds 9 and 7.
std::vector<CategoryRecord> small_tree() {
  return {album("1", "1", 10), album("5", "1,5", 20), album("9", "1,5,9", 3),
          album("7", "1,5,7", 4)};
}

struct TreeCase {
  const char* name;
  std::vector<CategoryRecord> albums;
  const char* leaves;
  const char* counts;
};

std::vector<TreeCase> tree_cases() {
  // clang-format off
  return {
      {"nested tree", small_tree(), "9,7", "1:3:27 5:2:7 9:0:0 7:0:0"},
      {"reverse list order",
       {album("7", "1,5,7", 4), album("9", "1,5,9", 3), album("5", "1,5", 20),
        album("1", "1", 10)},
       "7,9", "7:0:0 9:0:0 5:2:7 1:3:27"},
      {"top-level albums only", {album("1", "1", 2), album("2", "2", 3)}, "", "1:0:0 2:0:0"},
      {"empty list", {}, "", ""},
      {"top-level album without sub-albums beside a tree",
       {album("3", "3", 1), album("1", "1", 1), album("5", "1,5", 6)}, "5",
       "3:0:0 1:1:6 5:0:0"},
      {"whole ids: 1,50 is not below 1,5",
       {album("1", "1"), album("5", "1,5", 2), album("50", "1,50", 7)}, "5,50",
       "1:2:9 5:0:0 50:0:0"},
      {"whole ids: 15,2 is not below 1",
       {album("1", "1"), album("15", "15"), album("2", "15,2", 4)}, "2", "1:0:0 15:1:4 2:0:0"},
      {"ids compare as text: 05 is not 5",
       {album("5", "5", 1), album("05", "5", 8)}, "05", "5:0:0 05:0:0"},
      {"path through a missing album",
       {album("1", "1", 1), album("5", "1,99,5", 6)}, "5", "1:1:6 5:0:0"},
      {"empty fields are ignored",
       {album("1", "1"), album("5", ",1,,5", 6)}, "5", "1:1:6 5:0:0"},
      {"uppercats not ending with the own id is used unchanged",
       {album("1", "1"), album("5", "1,5", 2), album("8", "1,5", 30)}, "5,8",
       "1:1:2 5:0:0 8:0:0"},
      {"a repeated id counts the first album once",
       {album("1", "1"), album("5", "1,5", 2), album("5", "1,5", 30)}, "5",
       "1:1:2 5:0:0 5:0:0"},
  };
  // clang-format on
}

TEST(CategoryTreeTest, LeafListAndCounts) {
  for (const TreeCase& c : tree_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<CategoryRecord> leaves;
    EXPECT_EQ(pick_menu_descendants(c.albums, &leaves), 0);
    EXPECT_EQ(ids_of(leaves), c.leaves);
    // The same leaves as places in the list.
    std::vector<CategoryRecord> placed;
    for (const CategoryRecord* leaf : menu_descendants(c.albums)) {
      EXPECT_TRUE(leaf >= c.albums.data() && leaf < c.albums.data() + c.albums.size());
      placed.push_back(*leaf);
    }
    EXPECT_EQ(ids_of(placed), c.leaves);

    std::vector<CategoryRecord> counted = c.albums;
    EXPECT_EQ(sum_category_tree(&counted), 0);
    EXPECT_EQ(counts_of(counted), c.counts);
  }
}

TEST(CategoryTreeTest, LeafListCopiesWholeRecordsAndAppends) {
  const std::vector<CategoryRecord> albums = small_tree();
  std::vector<CategoryRecord> out = {album("x", "x"), albums[2]};
  pick_menu_descendants(albums, &out);
  // 9 is already held, so only 7 is added behind what was there.
  EXPECT_EQ(ids_of(out), "x,9,7");
  EXPECT_EQ(out[2].name, "album 7");
  EXPECT_EQ(out[2].image_count, 4);
}

TEST(CategoryTreeTest, CountsAddToWhatTheRecordsHold) {
  std::vector<CategoryRecord> albums = small_tree();
  sum_category_tree(&albums);
  sum_category_tree(&albums);
  EXPECT_EQ(counts_of(albums), "1:6:54 5:4:14 9:0:0 7:0:0");
  EXPECT_EQ(albums[0].image_count, 10);
}

TEST(CategoryTreeTest, CollectSubcategories) {
  struct Case {
    std::vector<CategoryRecord> albums;
    const char* selection;
    const char* expected;
  };
  const std::vector<CategoryRecord> missing_parent = {album("1", "1"), album("5", "1,99,5")};
  const Case cases[] = {
      {small_tree(), "1", "5"},
      {small_tree(), "5", "9,7"},
      {small_tree(), "1,5", "5"},  // only the child of the highest selected album
      {small_tree(), "5,1", "5"},
      {small_tree(), "9", ""},
      {small_tree(), "9, 5", ""},  // " 5" names no album
      {small_tree(), "05", ""},
      {small_tree(), "", ""},
      {missing_parent, "1", ""},
      {missing_parent, "99", "5"},
      {{}, "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    std::vector<CategoryRecord> out;
    EXPECT_EQ(collect_subcategories(c.selection, c.albums, &out), 0);
    EXPECT_EQ(ids_of(out), c.expected);
  }
}

TEST(CategoryTreeTest, CollectSubcategoriesAppendsOnceEach) {
  const std::vector<CategoryRecord> albums = small_tree();
  std::vector<CategoryRecord> out = {albums[3]};
  collect_subcategories("5", albums, &out);
  EXPECT_EQ(ids_of(out), "7,9");
  EXPECT_EQ(out[1].name, "album 9");
  EXPECT_EQ(out[1].uppercats, "1,5,9");
}

TEST(CategoryTreeTest, ChildrenAtLevel) {
  const std::vector<CategoryRecord> albums = small_tree();
  std::vector<CategoryRecord> leaves;
  pick_menu_descendants(albums, &leaves);
  // A second record with id 5 that a later candidate carries: the first wins.
  std::vector<CategoryRecord> candidates = albums;
  candidates.push_back(album("5", "1,5", 99));

  struct Case {
    int depth;
    const char* id;
    const char* expected;
  };
  const Case cases[] = {
      {0, "1", "5"}, {1, "5", "9,7"}, {2, "9", ""},  {0, "5", ""},
      {1, "1", ""},  {0, "01", ""},   {-1, "1", ""}, {5, "1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " " + c.id);
    std::vector<CategoryRecord> out;
    EXPECT_EQ(child_categories_at_level(c.depth, c.id, leaves, candidates, &out), 0);
    EXPECT_EQ(ids_of(out), c.expected);
    // The index over the leaves' places answers alike.
    const std::vector<const CategoryRecord*> places = menu_descendants(albums);
    out.clear();
    for (const CategoryRecord* child :
         CategoryChildIndex(places, candidates).children(c.depth, c.id))
      out.push_back(*child);
    EXPECT_EQ(ids_of(out), c.expected);
  }

  std::vector<CategoryRecord> out = {album("x", "x")};
  child_categories_at_level(0, "1", leaves, candidates, &out);
  ASSERT_EQ(ids_of(out), "x,5");
  EXPECT_EQ(out[1].image_count, 20);

  // An id in the paths that no candidate carries is left out.
  out.clear();
  const std::vector<CategoryRecord> only_nine = {albums[2]};
  child_categories_at_level(1, "5", leaves, only_nine, &out);
  EXPECT_EQ(ids_of(out), "9");
}

// A wide album: its 40 children come back through a second grandchild
// each after all of them were met, and each is listed once, in the order
// it was first met.
TEST(CategoryTreeTest, ChildrenOfAWideAlbumOnceEach) {
  std::vector<CategoryRecord> albums = {album("1", "1")};
  std::string expected;
  for (int child = 100; child < 140; ++child) {
    const std::string id = std::to_string(child);
    albums.push_back(album(id, "1," + id));
    expected += (expected.empty() ? "" : ",") + id;
  }
  for (const char* grandchild : {"a", "b"})
    for (int child = 100; child < 140; ++child)
      albums.push_back(
          album(std::to_string(child) + grandchild,
                "1," + std::to_string(child) + "," + std::to_string(child) + grandchild));
  std::vector<CategoryRecord> out;
  for (const CategoryRecord* child :
       CategoryChildIndex(menu_descendants(albums), albums).children(0, "1"))
    out.push_back(*child);
  EXPECT_EQ(ids_of(out), expected);
}

// Paths side by side that share text but not whole ids ("1,50" then
// "1,5"): each still names its own child.
TEST(CategoryTreeTest, NeighbourPathsSharingTextButNotIds) {
  const struct {
    std::vector<std::pair<const char*, const char*>> albums;  // id, path
    const char* children_of_1;
  } cases[] = {
      {{{"1", "1"}, {"50", "1,50"}, {"7", "1,50,7"}, {"5", "1,5"}}, "50,5"},
      {{{"1", "1"}, {"5", "1,5"}, {"50", "1,50"}}, "5,50"},
      {{{"1", "1"}, {"5", "1,5"}, {"9", "1,5,9"}, {"6", "1,56"}, {"56", "1,56"}}, "5,56"},
  };
  for (const auto& c : cases) {
    std::vector<CategoryRecord> albums;
    for (const auto& [id, path] : c.albums) albums.push_back(album(id, path));
    std::vector<CategoryRecord> out;
    for (const CategoryRecord* child :
         CategoryChildIndex(menu_descendants(albums), albums).children(0, "1"))
      out.push_back(*child);
    EXPECT_EQ(ids_of(out), c.children_of_1) << c.children_of_1;
  }
}

// A random tree of consistent albums (each uppercats is the parent's plus the
// own id), with the parent links kept so the expected results can be worked
// out without reading any uppercats text.
struct GeneratedTree {
  std::vector<CategoryRecord> albums;         // shuffled
  std::map<std::string, std::string> parent;  // id -> parent id ("" at top)
  std::map<std::string, std::vector<std::string>> children;
};

GeneratedTree generate_tree(unsigned seed, int count, int max_depth) {
  std::mt19937 rng(seed);
  GeneratedTree tree;
  std::vector<int> depth;
  for (int i = 0; i < count; ++i) {
    // Sequential ids give many ids that are prefixes of others (1, 10, 105).
    const std::string id = std::to_string(i + 1);
    std::vector<size_t> open;
    for (size_t p = 0; p < tree.albums.size(); ++p) {
      if (depth[p] < max_depth - 1) open.push_back(p);
    }
    CategoryRecord record = album(id, id, static_cast<int>(rng() % 40));
    tree.parent[id] = "";
    depth.push_back(0);
    if (i >= 8 && rng() % 10 != 0) {
      const size_t up = open[rng() % open.size()];
      record.uppercats = tree.albums[up].uppercats + "," + id;
      tree.parent[id] = tree.albums[up].id;
      tree.children[tree.albums[up].id].push_back(id);
      depth.back() = depth[up] + 1;
    }
    tree.albums.push_back(record);
  }
  std::shuffle(tree.albums.begin(), tree.albums.end(), rng);
  return tree;
}

// The leaf list follows the walk over the whole list for every album (down
// to each album below the current one, in list order) on lists of any
// order, repeated ids and paths through albums that are missing: the walk
// written out here, one test of every album against every album.
TEST(CategoryTreeTest, LeafListFollowsTheWalkOverTheWholeList) {
  auto walked = [](const std::vector<CategoryRecord>& albums) {
    std::vector<std::string> leaves;
    std::set<std::string> seen;
    for (size_t n = 0; n < albums.size(); ++n) {
      size_t r = n;
      for (size_t c = 0; c < albums.size(); ++c) {
        const std::string cw = "," + albums[c].uppercats + ",";
        const std::string rw = "," + albums[r].uppercats + ",";
        if (cw.size() > rw.size() && cw.compare(0, rw.size(), rw) == 0) r = c;
      }
      if (albums[r].id != albums[r].uppercats && seen.insert(albums[r].id).second)
        leaves.push_back(albums[r].id);
    }
    std::string ids;
    for (const std::string& id : leaves) ids += (ids.empty() ? "" : ",") + id;
    return ids;
  };
  std::mt19937 rng(31);
  for (int round = 0; round < 200; ++round) {
    std::vector<CategoryRecord> albums;
    const int count = static_cast<int>(rng() % 30);
    for (int i = 0; i < count; ++i) {
      std::string path;
      for (int depth = static_cast<int>(rng() % 4); depth >= 0; --depth)
        path += (path.empty() ? "" : ",") + std::to_string(rng() % 6);
      albums.push_back(album(std::to_string(rng() % 12), path));
    }
    std::vector<CategoryRecord> leaves;
    pick_menu_descendants(albums, &leaves);
    EXPECT_EQ(ids_of(leaves), walked(albums)) << "round " << round;
  }
}

TEST(CategoryTreeTest, GeneratedTreeMatchesBruteForce) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    GeneratedTree tree = generate_tree(seed, 400, 5);
    // Half the lists in the order of their paths, as the album cache lists
    // them: albums side by side then share the start of their paths.
    if (seed % 2 == 0)
      std::sort(tree.albums.begin(), tree.albums.end(),
                [](const CategoryRecord& a, const CategoryRecord& b) {
                  return a.uppercats < b.uppercats;
                });
    // Every album adds itself to each ancestor up its parent chain.
    std::map<std::string, std::pair<int, int>> expected_counts;
    for (const CategoryRecord& record : tree.albums) {
      for (std::string up = tree.parent.at(record.id); !up.empty(); up = tree.parent.at(up)) {
        expected_counts[up].first += 1;
        expected_counts[up].second += record.image_count;
      }
    }
    std::vector<CategoryRecord> counted = tree.albums;
    sum_category_tree(&counted);
    for (const CategoryRecord& record : counted) {
      EXPECT_EQ(record.subalbum_count, expected_counts[record.id].first) << record.id;
      EXPECT_EQ(record.subalbum_image_count, expected_counts[record.id].second) << record.id;
    }

    std::set<std::string> expected_leaves;
    for (const CategoryRecord& record : tree.albums) {
      if (!tree.parent.at(record.id).empty() && tree.children.count(record.id) == 0) {
        expected_leaves.insert(record.id);
      }
    }
    std::vector<CategoryRecord> leaves;
    pick_menu_descendants(tree.albums, &leaves);
    std::set<std::string> leaf_ids;
    for (const CategoryRecord& leaf : leaves) leaf_ids.insert(leaf.id);
    EXPECT_EQ(leaf_ids.size(), leaves.size()) << "a leaf listed twice";
    EXPECT_EQ(leaf_ids, expected_leaves);

    std::mt19937 rng(seed);
    for (int round = 0; round < 40; ++round) {
      // One to three selected albums; the children of a selected album
      // below another selected one are not returned.
      std::set<std::string> selected;
      std::string selection;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
        const std::string& id = tree.albums[rng() % tree.albums.size()].id;
        selected.insert(id);
        selection += (selection.empty() ? "" : ",") + id;
      }
      std::set<std::string> expected;
      for (const std::string& id : selected) {
        bool under_selected = false;
        for (std::string up = tree.parent.at(id); !up.empty(); up = tree.parent.at(up)) {
          under_selected = under_selected || selected.count(up) != 0;
        }
        if (under_selected || tree.children.count(id) == 0) continue;
        for (const std::string& child : tree.children.at(id)) expected.insert(child);
      }
      std::vector<CategoryRecord> out;
      collect_subcategories(selection, tree.albums, &out);
      std::set<std::string> got;
      for (const CategoryRecord& record : out) got.insert(record.id);
      EXPECT_EQ(got.size(), out.size()) << selection;
      EXPECT_EQ(got, expected) << selection;
    }

    // Children at a depth over the leaf list: exactly the parent links.
    for (const CategoryRecord& record : tree.albums) {
      int depth = 0;
      for (std::string up = tree.parent.at(record.id); !up.empty(); up = tree.parent.at(up)) {
        ++depth;
      }
      std::vector<CategoryRecord> out;
      child_categories_at_level(depth, record.id, leaves, tree.albums, &out);
      std::set<std::string> got;
      for (const CategoryRecord& child : out) got.insert(child.id);
      const auto children = tree.children.find(record.id);
      const std::set<std::string> expected =
          children == tree.children.end()
              ? std::set<std::string>()
              : std::set<std::string>(children->second.begin(), children->second.end());
      EXPECT_EQ(got.size(), out.size()) << record.id;
      EXPECT_EQ(got, expected) << record.id;
    }
  }
}

}  // namespace
}  // namespace gallery
