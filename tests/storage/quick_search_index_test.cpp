// QuickSearchIndex and QuickSearchCache: the kept copy of the quick search
// must give what the quick search's statement gives, row for row, on a
// gallery built to trip a byte search (case folding, wildcards, NULLs, texts
// the engine reads as other characters than their bytes, stray links).
#include "storage/quick_search_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/content_changes.h"
#include "storage/database_connection.h"
#include "storage/database_creation.h"
#include "storage/image_order.h"
#include "storage/listing_query.h"
#include "storage/listing_sql.h"
#include "storage/statement.h"
#include "support/image_fixture.h"
#include "support/schema_file.h"

namespace gallery_test {
namespace {

using gallery::OrderColumn;
using gallery::OrderCriterion;
using gallery::QuickSearchIndex;
using SearchOrder = std::vector<OrderCriterion>;
using FoundIds = std::vector<int64_t>;

// What the quick search's statement gives for a search text.
struct StatementResult {
  int rc = SQLITE_OK;  // of its last step: SQLITE_OK when it ran to the end
  // Its rows as the statement itself gives them, ties in the engine's order.
  FoundIds ids;
};

// Runs `sql` with the parameters of `params` and appends its ids.
int run_id_statement(sqlite3* db, const std::string& sql, const gallery::ListingSql& params,
                     FoundIds* ids) {
  gallery::Statement stmt(db, sql.c_str());
  gallery::bind_listing_params(&stmt, params);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) ids->push_back(stmt.column_int64(0));
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs the listing statement of the quick search `q` in `order` (no search
// index words: LIKE alone decides), at most `limit` rows.
StatementResult quick_search_statement(sqlite3* db, const std::string& q, const SearchOrder& order,
                                       int64_t limit) {
  gallery::IndexQuery query = gallery::IndexQuery_init();
  query.q = q;
  gallery::ListingLookups lookups;
  lookups.default_order = order;
  const gallery::ListingSql listing =
      gallery::limit_rows(gallery::build_image_sql(query, gallery::kListingIds, lookups), limit);
  StatementResult result;
  result.rc = run_id_statement(db, listing.sql(), listing, &result.ids);
  return result;
}

std::vector<std::string> id_texts(const FoundIds& ids) {
  std::vector<std::string> texts;
  for (int64_t id : ids) texts.push_back(std::to_string(id));
  return texts;
}

SearchOrder gallery_default_order() { return gallery::default_image_order(); }

// The gallery, its ids chosen so that id order is not the listing's order.
//
// clang-format off
// id  file               name             author          comment           created  album  tags
// 1   Harbour.jpg        Harbour at dawn  Ann             by the sea        100      1      Lighthouse, Harbour
// 2   harbour.png        NULL             NULL            NULL              100      1
// 3   É.jpg              ÉLAN             ÉMILE           NULL              200      1      (NULL name)
// 4   é.jpg              élan             émile           plain             200      1, 2   Harbour, caf\xe9
// 5   50%_off.jpg        100% sure        back\slash      under_score       300      1      100%_tag
// 6   orphan.jpg         Harbour lost     Ann             NULL              300      -      Lighthouse
// 7   caf\xe9.jpg        Caf\xe9          NULL            latin-1           400      1      caf\xe9
// 8   stray.jpg          é\x80t           NULL            NULL              400      1
// 9   overlong.jpg       x\xe0\x84\x80y   \xc0\xaf        NULL              500      1
// 10  nonchar.jpg        ab U+FFFE cd     NULL            U+FFFF            500      1
// 11  nul.jpg            NULL             NULL            visible\0hidden   600      1      nul\0harbour
// 12  t12.jpg            Quay             NULL            NULL              600      1      Lighthouse
// 13  tie.jpg            tie              NULL            NULL              700      1      (tag 99, missing)
// 14  tie.jpg            tie              NULL            NULL              700      1
// 15  tie.jpg            tie              NULL            NULL              700      1      Harbour
// 16  real U+FFFD.jpg    NULL             Ann             NULL              NULL     1
// clang-format on
//
// The engine reads \xe9 before "." or at the end, \xc0\xaf, U+FFFE and U+FFFF
// as U+FFFD; é\x80 as the one character U+3A40; the overlong \xe0\x84\x80 as
// U+0100. LIKE stops at a NUL. Tag 1 is also linked to image 999, which does
// not exist; tag 99 does not exist. Posting times are (id * 37) % 11, NULL for
// image 5, so that many are equal; visits are id % 3.
class QuickSearchIndexTest : public ImageDbFixture {
 protected:
  void SetUp() override {
    ImageDbFixture::SetUp();
    if (HasFatalFailure()) return;
    add_album(1, "Main");
    add_album(2, "Second");

    struct Row {
      int64_t id;
      const char* file;
      std::optional<std::string> name, author, comment;
      int64_t created;
    };
    using std::nullopt;
    const Row rows[] = {
        {15, "tie.jpg", "tie", nullopt, nullopt, 700},
        {3, "\xc3\x89.jpg", "\xc3\x89LAN", "\xc3\x89MILE", nullopt, 200},
        {1, "Harbour.jpg", "Harbour at dawn", "Ann", "by the sea", 100},
        {2, "harbour.png", nullopt, nullopt, nullopt, 100},
        {4, "\xc3\xa9.jpg", "\xc3\xa9lan", "\xc3\xa9mile", "plain", 200},
        {5, "50%_off.jpg", "100% sure", "back\\slash", "under_score", 300},
        {6, "orphan.jpg", "Harbour lost", "Ann", nullopt, 300},
        {7, "caf\xe9.jpg", "Caf\xe9", nullopt, "latin-1", 400},
        {8, "stray.jpg", "\xc3\xa9\x80t", nullopt, nullopt, 400},
        {9, "overlong.jpg", "x\xe0\x84\x80y", "\xc0\xaf", nullopt, 500},
        {10, "nonchar.jpg",
         "ab\xef\xbf\xbe"
         "cd",
         nullopt, "U+FFFF \xef\xbf\xbf", 500},
        {11, "nul.jpg", nullopt, nullopt, std::string("visible\0hidden", 14), 600},
        {12, "t12.jpg", "Quay", nullopt, nullopt, 600},
        {14, "tie.jpg", "tie", nullopt, nullopt, 700},
        {13, "tie.jpg", "tie", nullopt, nullopt, 700},
        {16, "real\xef\xbf\xbd.jpg", nullopt, "Ann", nullopt, 0},
    };
    for (const Row& row : rows) {
      TestImage image;
      image.id = row.id;
      image.file = row.file;
      image.name = row.name;
      image.author = row.author;
      image.comment = row.comment;
      image.date_creation = row.created;
      // Posting times in another order than ids and creation times.
      image.date_available = (row.id * 37) % 11;
      image.hit = static_cast<int>(row.id % 3);
      add_image(image);
      if (row.id != 6) link_album(row.id, 1);
    }
    link_album(4, 2);
    exec("update _images set date_creation = null where id = 16");
    exec("update _images set date_available = null where id = 5");

    add_tag(1, "Lighthouse");
    add_tag(2, "Harbour");
    exec("insert into _tags (id, name) values (3, null)");
    add_tag(4, "caf\xe9");
    add_tag(5, "100%_tag");
    add_tag(6, std::string("nul\0harbour", 11));
    // Links out of (image, tag) order, so that the link table's own row
    // order is not the menubar's.
    link_tag(15, 2);
    link_tag(12, 1);
    link_tag(7, 4);
    link_tag(999, 1);
    link_tag(1, 2);
    link_tag(4, 4);
    link_tag(3, 3);
    link_tag(6, 1);
    link_tag(5, 5);
    link_tag(13, 99);
    link_tag(11, 6);
    link_tag(1, 1);
    link_tag(4, 2);
    images_.refresh_orderby(nullptr);
  }

  std::unique_ptr<QuickSearchIndex> read_copy(const SearchOrder& order) {
    auto index = std::make_unique<QuickSearchIndex>();
    EXPECT_EQ(QuickSearchIndex::read(handle_, order, index.get()), SQLITE_OK)
        << sqlite3_errmsg(handle_);
    return index;
  }

  // The ids the copy finds for the search text `q`; false when it leaves
  // the search to the statement.
  static bool copy_finds(const QuickSearchIndex& index, const std::string& q, size_t limit,
                         FoundIds* ids) {
    return index.find(gallery::quick_search_words(q), limit, ids);
  }

  // Asserts that the copy gives the statement's rows for `q`.
  void expect_same_as_statement(const QuickSearchIndex& index, const std::string& q,
                                const SearchOrder& order, size_t limit = 10000) {
    const StatementResult expected =
        quick_search_statement(handle_, q, order, static_cast<int64_t>(limit));
    ASSERT_EQ(expected.rc, SQLITE_OK) << sqlite3_errmsg(handle_);
    FoundIds found;
    ASSERT_TRUE(copy_finds(index, q, limit, &found));
    EXPECT_EQ(found, expected.ids);
  }

  // The listing of ImageDb for the search text `q`.
  std::vector<std::string> listed(const std::string& q) {
    gallery::IndexQuery query = gallery::IndexQuery_init();
    query.q = q;
    std::vector<std::string> ids;
    images_.get_image_ids(query, &ids);
    return ids;
  }
};

struct QuickSearchCase {
  const char* what;
  std::string q;
  FoundIds expected;  // in the default order: newest creation first, then file
};

// Every search of the table finds exactly the statement's rows in its order;
// the expected ids, written out, keep the statement itself honest.
TEST_F(QuickSearchIndexTest, FindsWhatTheStatementFinds) {
  const QuickSearchCase cases[] = {
      {"word in file, name and tags; an image in no album and a tag name after a NUL left out",
       "harbour",
       {15, 4, 1, 2}},
      {"upper-case word: ASCII letters fold", "HARBOUR", {15, 4, 1, 2}},
      {"mixed-case word", "hArBoUr", {15, 4, 1, 2}},
      {"lower-case é: no fold, é\\x80 is another character", "\xc3\xa9", {4}},
      {"upper-case É: no fold", "\xc3\x89", {3}},
      {"É and folded ASCII letters", "\xc3\x89lan", {3}},
      {"é and folded ASCII letters", "\xc3\xa9LAN", {4}},
      {"percent is literal", "%", {5}},
      {"underscore is literal", "_", {5}},
      {"backslash is literal", "\\", {5}},
      {"percent and underscore together", "%_", {5}},
      {"word before a lone Latin-1 byte, and through a tag", "caf", {7, 4}},
      {"U+FFFD: what invalid bytes, U+FFFE and U+FFFF read as", "\xef\xbf\xbd", {10, 9, 7, 4, 16}},
      {"U+0100 through its overlong encoding", "\xc4\x80", {9}},
      {"text before a NUL", "visible", {11}},
      {"text after a NUL matches nothing", "hidden", {}},
      {"word only in tags", "lighthouse", {12, 1}},
      {"one word in a name, one in a tag", "quay LIGHT", {12}},
      {"words in two fields", "ann harbour", {1}},
      {"word across author and file matches nothing", "annharbour", {}},
      {"word across file and comment matches nothing", "jpgby", {}},
      {"three words of one image", "sure 100% back", {5}},
      {"word in a comment of an invalid row", "latin", {7}},
      {"two words of an invalid row, one also in a tag", "latin caf", {7}},
      {"a word twice", "harbour Harbour", {15, 4, 1, 2}},
      {"equal sort keys: by descending id, the creation index read backwards", "tie", {15, 14, 13}},
      {"word of nearly every image", "jpg", {15, 14, 13, 11, 12, 10, 9, 7, 8, 5, 3, 4, 1, 16}},
      {"blanks only: every image in an album",
       "   ",
       {15, 14, 13, 11, 12, 10, 9, 7, 8, 5, 3, 4, 1, 2, 16}},
      {"word matching nothing", "zebra", {}},
  };
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  EXPECT_EQ(index->image_count(), 15u);
  for (const QuickSearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quick_search_statement(handle_, c.q, gallery_default_order(), 10000).ids, c.expected);
    expect_same_as_statement(*index, c.q, gallery_default_order());
  }
}

// A limit cuts the listing after its first rows, also inside a run of equal
// sort keys, where the copy keeps the engine's order of the ties.
TEST_F(QuickSearchIndexTest, LimitCutsAtTheFirstRows) {
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  for (const char* q : {"jpg", "tie", "   ", "\xef\xbf\xbd", "harbour"}) {
    for (const size_t limit : std::vector<size_t>{0, 1, 2, 4}) {
      SCOPED_TRACE(std::string(q) + " limit " + std::to_string(limit));
      expect_same_as_statement(*index, q, gallery_default_order(), limit);
    }
  }
  FoundIds two;
  ASSERT_TRUE(copy_finds(*index, "tie", 2, &two));
  EXPECT_EQ(two, (FoundIds{15, 14}));
}

// find appends to what the vector already holds, and at most `limit` ids
// of its own, with words or without.
TEST_F(QuickSearchIndexTest, FindAppendsAtMostLimitIds) {
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  for (const char* q : {"   ", "jpg", "harbour"}) {
    SCOPED_TRACE(q);
    FoundIds alone;
    ASSERT_TRUE(copy_finds(*index, q, 2, &alone));
    ASSERT_EQ(alone.size(), 2u);
    FoundIds after_others = {42, 43};
    ASSERT_TRUE(copy_finds(*index, q, 2, &after_others));
    EXPECT_EQ(after_others, (FoundIds{42, 43, alone[0], alone[1]}));
  }
}

struct CopyOrderCase {
  const char* what;
  SearchOrder order;
  // Run inside a savepoint before the copy is read: values of other types
  // that make the engine sort.
  const char* change;
};

// The copy lists in the default order as the engine sorts it: NULL first,
// numbers, then texts by their bytes; DESC reverses all of it; equal keys by
// id. A real, a text in a number column or a blob hands the sort to the
// engine, with the same result.
TEST_F(QuickSearchIndexTest, ListsInEveryDefaultOrder) {
  using C = OrderColumn;
  const CopyOrderCase cases[] = {
      {"file asc", {{C::kFile, false}}, nullptr},
      {"file desc", {{C::kFile, true}}, nullptr},
      {"name desc (NULL names last)", {{C::kName, true}}, nullptr},
      {"name asc, then creation", {{C::kName, false}, {C::kDateCreation, true}}, nullptr},
      {"creation desc, file asc (NULL creation last)",
       {{C::kDateCreation, true}, {C::kFile, false}},
       nullptr},
      {"posting asc (NULL first, many equal)", {{C::kDateAvailable, false}}, nullptr},
      {"visits desc, then rank", {{C::kHit, true}, {C::kRank, false}}, nullptr},
      {"rank asc", {{C::kRank, false}}, nullptr},
      {"rank desc", {{C::kRank, true}}, nullptr},
      {"creation desc with a real creation time",
       {{C::kDateCreation, true}, {C::kFile, false}},
       "update _images set date_creation = 150.5 where id = 4"},
      {"posting asc with a text posting time",
       {{C::kDateAvailable, false}},
       "update _images set date_available = 'soon' where id = 2"},
      {"file asc with a blob file name (after every text)",
       {{C::kFile, false}},
       "update _images set file = x'0041ff' where id = 9"},
  };
  for (const CopyOrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    exec("savepoint order_case");
    if (c.change != nullptr) exec(c.change);
    const std::unique_ptr<QuickSearchIndex> index = read_copy(c.order);
    for (const char* q : {"   ", "jpg", "harbour", "\xef\xbf\xbd", "tie"}) {
      SCOPED_TRACE(q);
      expect_same_as_statement(*index, q, c.order);
    }
    exec("rollback to order_case");
    exec("release order_case");
  }
}

// A copy that follows a change of some images (their rows, album links and
// tag links) and of the tags gives exactly what a copy read afresh gives, in
// every order it can make itself, whether made anew from the old one or
// changed in place by the cache: each image found in its place, with its
// tags. Changes are random: texts (raw ones too), order values, links,
// new images and tags, deletions, renamed and deleted tags.
TEST_F(QuickSearchIndexTest, FollowingAChangeGivesWhatAFreshReadGives) {
  using C = OrderColumn;
  const SearchOrder orders[] = {
      {{C::kFile, false}},
      {{C::kName, true}},
      {{C::kName, false}, {C::kDateCreation, true}},
      {{C::kDateCreation, true}, {C::kFile, false}},
      {{C::kDateAvailable, false}},
      {{C::kHit, true}, {C::kRank, false}},
      {{C::kRank, true}},
  };
  const char* const texts[] = {"Harbour", "tie", "caf\xe9", "\xc3\xa9lan", "quay side", "zz"};
  uint32_t seed = 7;
  auto next = [&](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  // The same copy found by both roads of the cache: a few images moved
  // within the copy, or a new copy made from the old.
  auto expect_same = [](const QuickSearchIndex& followed, const QuickSearchIndex& fresh) {
    ASSERT_EQ(followed.image_count(), fresh.image_count());
    for (const char* q : {"   ", "jpg", "harbour", "tie", "an", "zz", "new"}) {
      FoundIds a, b;
      ASSERT_TRUE(copy_finds(followed, q, 10000, &a));
      ASSERT_TRUE(copy_finds(fresh, q, 10000, &b));
      EXPECT_EQ(a, b) << q;
    }
    const gallery::IdList all = {1,  2,  3,  4,  5,   6,   7,   8,   9,   10,  11,  12,
                                 13, 14, 15, 16, 101, 102, 103, 104, 105, 106, 107, 999};
    std::vector<gallery::ImageTagRow> a, b;
    followed.menubar_tags(all, &a);
    fresh.menubar_tags(all, &b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].tag_id, b[i].tag_id);
  };
  gallery::watch_content_changes(handle_);
  int64_t new_id = 100;
  for (const SearchOrder& order : orders) {
    exec("savepoint follow_case");
    std::unique_ptr<QuickSearchIndex> kept = read_copy(order);
    gallery::QuickSearchCache cache;
    ASSERT_NE(cache.get(handle_, order), nullptr);
    // Searches the cache keeps with its copy and follows with it: a whole
    // list and one cut at its limit.
    const struct {
      const char* q;
      size_t limit;
    } searches[] = {{"harbour", 10000}, {"jpg", 4}};
    for (int step = 0; step < 12; ++step) {
      const uint64_t from = gallery::image_text_generation();
      SCOPED_TRACE("step " + std::to_string(step));
      for (const auto& search : searches) {
        FoundIds ids;
        ASSERT_TRUE(
            cache.find(handle_, order, gallery::quick_search_words(search.q), search.limit, &ids));
      }
      const int64_t id = 1 + next(16);
      std::vector<int64_t> changed = {id};
      bool tags_changed = false;
      const std::string text = std::string("'") + texts[next(std::size(texts))] + "'";
      const std::string image = std::to_string(id);
      switch (next(10)) {
        case 0: exec("update _images set name = " + text + " where id = " + image); break;
        case 1: exec("update _images set file = " + text + ", hit = 7 where id = " + image); break;
        case 2:
          exec("update _images set date_creation = " + std::to_string(next(8) * 100) +
               ", date_available = " + std::to_string(next(11)) + " where id = " + image);
          break;
        case 3: exec("delete from _image_category where image_id = " + image); break;
        case 4: link_album(id, 2); break;
        case 5:
          exec("delete from _image_tag where image_id = " + image);
          link_tag(id, 1 + next(6));
          break;
        case 6: {
          TestImage added;
          added.id = ++new_id;
          added.file = texts[next(std::size(texts))];
          added.date_creation = next(8) * 100;
          add_image(added);
          link_album(added.id, 1);
          link_tag(added.id, 2);
          changed = {id, added.id};
          std::sort(changed.begin(), changed.end());
          break;
        }
        case 7:
          // Renamed, deleted (its links stay, naming nothing), and a new
          // tag between the others.
          exec("update _tags set name = " + text + " where id = " + std::to_string(1 + next(6)));
          exec("delete from _tags where id = " + std::to_string(1 + next(6)));
          exec("insert or ignore into _tags (id, name) values (" + std::to_string(7 + next(40)) +
               ", 'Harbour new')");
          tags_changed = true;
          break;
        case 8:
          // A tag only added, linked to the image.
          exec("insert or ignore into _tags (id, name) values (" + std::to_string(50 + step) +
               ", " + text + ")");
          link_tag(id, 50 + step);
          tags_changed = true;
          break;
        default:
          exec("delete from _images where id = " + image);
          exec("delete from _image_category where image_id = " + image);
          break;
      }
      auto followed = std::make_unique<QuickSearchIndex>();
      ASSERT_EQ(
          QuickSearchIndex::follow(handle_, *kept, order, changed, tags_changed, followed.get()),
          SQLITE_OK);
      const std::unique_ptr<QuickSearchIndex> fresh = read_copy(order);
      expect_same(*followed, *fresh);
      kept = std::move(followed);
      cache.follow(handle_, changed, tags_changed, from, gallery::image_text_generation());
      const std::shared_ptr<const QuickSearchIndex> in_cache = cache.current(handle_);
      ASSERT_NE(in_cache, nullptr);
      expect_same(*in_cache, *fresh);
      for (const auto& search : searches) {
        FoundIds kept_ids, fresh_ids;
        ASSERT_TRUE(cache.find(handle_, order, gallery::quick_search_words(search.q), search.limit,
                               &kept_ids));
        ASSERT_TRUE(copy_finds(*fresh, search.q, search.limit, &fresh_ids));
        EXPECT_EQ(kept_ids, fresh_ids) << search.q << " " << search.limit;
      }
    }
    exec("rollback to follow_case");
    exec("release follow_case");
  }
}

// The copy read side by side on several connections, by ranges of image
// ids, is the copy read on one: in every order (one only the engine makes
// among them), with ranges left empty by far-apart ids, and for every
// number of connections up to more than there are images in some ranges.
TEST_F(QuickSearchIndexTest, ReadSideBySideGivesTheOneConnectionRead) {
  TestImage far;
  far.id = 5000000;
  far.file = "far harbour.jpg";
  far.date_creation = 250;
  add_image(far);
  link_album(far.id, 1);
  link_tag(far.id, 2);
  TestImage below;
  below.id = -7;
  below.file = "below.jpg";
  below.name = "Quay below";
  below.date_creation = 250;
  add_image(below);
  link_album(below.id, 2);
  link_tag(below.id, 1);
  link_tag(-3, 1);  // a link of no image, below every range
  struct Connections {
    std::vector<sqlite3*> handles;
    ~Connections() {
      for (sqlite3* db : handles) sqlite3_close(db);
    }
  } others;
  std::vector<sqlite3*> readers = {handle_};
  for (int k = 1; k < 6; ++k) {
    sqlite3* reader = nullptr;
    ASSERT_EQ(gallery::open_keyed_database(db_path_, SQLITE_OPEN_READONLY, &reader), SQLITE_OK);
    others.handles.push_back(reader);
    readers.push_back(reader);
  }
  using C = OrderColumn;
  const SearchOrder orders[] = {
      gallery_default_order(),
      {{C::kFile, false}},
      {{C::kName, true}, {C::kDateCreation, false}},
      {{C::kDateAvailable, false}},
      {{C::kHit, true}, {C::kRank, false}},
      {{C::kRank, true}},
  };
  gallery::IdList all = {-7, -3, 5000000, 999};
  for (int64_t id = 1; id <= 16; ++id) all.push_back(id);
  std::sort(all.begin(), all.end());
  auto expect_same = [&](const QuickSearchIndex& parted, const QuickSearchIndex& whole) {
    EXPECT_EQ(parted.image_count(), whole.image_count());
    EXPECT_EQ(parted.memory_bytes(), whole.memory_bytes());
    for (const char* q :
         {"", "jpg", "harbour", "tie", "an", "quay", "\xc3\xa9lan", "caf\xe9", "%"}) {
      FoundIds a, b;
      EXPECT_EQ(copy_finds(parted, q, 10000, &a), copy_finds(whole, q, 10000, &b)) << q;
      EXPECT_EQ(a, b) << q;
    }
    std::vector<gallery::ImageTagRow> a, b;
    parted.menubar_tags(all, &a);
    whole.menubar_tags(all, &b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].tag_id, b[i].tag_id);
      EXPECT_EQ(a[i].tag_name, b[i].tag_name);
    }
  };
  for (const bool engine_order : {false, true}) {
    // A real creation time: only the engine orders the copy.
    if (engine_order) exec("update _images set date_creation = 150.5 where id = 4");
    for (const SearchOrder& order : orders) {
      const std::unique_ptr<QuickSearchIndex> whole = read_copy(order);
      for (size_t count = 1; count <= readers.size(); ++count) {
        SCOPED_TRACE(std::to_string(count) + " connections, engine order " +
                     std::to_string(engine_order));
        const std::vector<sqlite3*> some(readers.begin(),
                                         readers.begin() + static_cast<std::ptrdiff_t>(count));
        QuickSearchIndex parted;
        ASSERT_EQ(QuickSearchIndex::read_side_by_side(some, order, &parted), SQLITE_OK);
        expect_same(parted, *whole);
      }
    }
  }
  QuickSearchIndex none;
  EXPECT_EQ(QuickSearchIndex::read_side_by_side({}, gallery_default_order(), &none), SQLITE_MISUSE);
}

// A copy whose order only the engine can make is read again, not followed.
TEST_F(QuickSearchIndexTest, EngineMadeOrderIsNotFollowed) {
  exec("update _images set date_creation = 150.5 where id = 4");
  const SearchOrder order = {{OrderColumn::kDateCreation, true}};
  const std::unique_ptr<QuickSearchIndex> kept = read_copy(order);
  exec("update _images set date_creation = 300 where id = 4");
  QuickSearchIndex followed;
  EXPECT_EQ(QuickSearchIndex::follow(handle_, *kept, order, {4}, false, &followed), SQLITE_ABORT);
}

// A word the byte search cannot decide is left to the statement: find says
// so and appends nothing, and the listing of ImageDb is then the
// statement's.
TEST_F(QuickSearchIndexTest, LeavesUndecidableWordsToTheStatement) {
  const struct {
    const char* what;
    std::string q;
    FoundIds expected;
  } cases[] = {
      {"lone Latin-1 byte (read as U+FFFD)", "caf\xe9", {7, 4}},
      {"U+FFFE (read as U+FFFD)", "\xef\xbf\xbe", {10, 9, 7, 4, 16}},
      {"stray continuation byte (one character with the é before it)", "\xc3\xa9\x80", {8}},
      {"NUL inside (LIKE reads up to it: ends with \"sea\")", std::string("sea\0x", 5), {1}},
      {"one such word among plain ones", "harbour caf\xe9", {4}},
  };
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FoundIds found;
    EXPECT_FALSE(copy_finds(*index, c.q, 10000, &found));
    EXPECT_TRUE(found.empty());
    const StatementResult expected =
        quick_search_statement(handle_, c.q, gallery_default_order(), 10000);
    ASSERT_EQ(expected.rc, SQLITE_OK);
    EXPECT_EQ(expected.ids, c.expected);
    EXPECT_EQ(listed(c.q), id_texts(expected.ids));
  }
  EXPECT_TRUE(log_messages().empty());
}

// A word whose LIKE pattern (escapes counted) is longer than the engine
// accepts is left to the statement, which fails on it as it always did; one
// at the limit is found.
TEST_F(QuickSearchIndexTest, LeavesPatternsOverTheEngineLimitToTheStatement) {
  sqlite3_limit(handle_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 12);
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  FoundIds found;

  // "%harbour.jp%" and "%50\%\_off%": 12 and 11 bytes.
  for (const char* q : {"harbour.jp", "50%_off"}) {
    SCOPED_TRACE(q);
    expect_same_as_statement(*index, q, gallery_default_order());
    EXPECT_EQ(listed(q),
              id_texts(quick_search_statement(handle_, q, gallery_default_order(), 10000).ids));
  }
  EXPECT_EQ(listed("harbour.jp"), (std::vector<std::string>{"1"}));

  // "%harbour.jpg%" and "%50\%\_off.j%": 13 bytes.
  for (const char* q : {"harbour.jpg", "50%_off.j", "harbour.jp 50%_off.j"}) {
    SCOPED_TRACE(q);
    found.clear();
    EXPECT_FALSE(copy_finds(*index, q, 10000, &found));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(quick_search_statement(handle_, q, gallery_default_order(), 10000).rc, SQLITE_ERROR);
    EXPECT_TRUE(listed(q).empty());
  }
  const std::vector<std::string> messages = log_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("pattern too complex"), std::string::npos) << messages.back();
}

// The menubar's statement, for comparison.
std::vector<std::string> menubar_statement_rows(sqlite3* db, const gallery::IdList& ids) {
  gallery::Statement stmt(db,
                          "select distinct '', a.tag_id, b.name from _image_tag a, _tags b"
                          " where a.tag_id = b.id and a.image_id in"
                          " (select value from json_each(?1))");
  stmt.bind_id_list(1, ids);
  std::vector<std::string> rows;
  while (stmt.step() == SQLITE_ROW)
    rows.push_back(stmt.column_text(0) + "|" + stmt.column_text(1) + "|" + stmt.column_text(2));
  return rows;
}

std::vector<std::string> tag_row_texts(const std::vector<gallery::ImageTagRow>& rows) {
  std::vector<std::string> texts;
  for (const gallery::ImageTagRow& r : rows)
    texts.push_back(r.image_id + "|" + r.tag_id + "|" + r.tag_name);
  return texts;
}

// The menubar of a result from the kept links is the menubar statement's
// rows in its order, whatever order and repeats the ids come in, also for
// images in no album, links to missing tags and ids of no image; ImageDb
// gives the same rows from the statement and, once a quick search has read
// the copy, from the copy.
TEST_F(QuickSearchIndexTest, MenubarTagsAreTheStatementsRows) {
  const struct {
    const char* what;
    gallery::IdList ids;
    std::vector<std::string> expected;
  } cases[] = {
      {"one image with two tags", {1}, {"|1|Lighthouse", "|2|Harbour"}},
      {"many images, descending",
       {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 5, 4, 3, 2, 1},
       {"|1|Lighthouse", "|2|Harbour", "|3|", "|4|caf\xe9", "|5|100%_tag",
        std::string("|6|nul\0harbour", 14)}},
      {"shuffled with repeats",
       {5, 1, 12, 5, 15, 1, 4, 7},
       {"|1|Lighthouse", "|2|Harbour", "|4|caf\xe9", "|5|100%_tag"}},
      {"a tag of two images once", {15, 4}, {"|2|Harbour", "|4|caf\xe9"}},
      {"image in no album", {6}, {"|1|Lighthouse"}},
      {"only a link to a missing tag", {13}, {}},
      {"link of an image id that does not exist", {999}, {"|1|Lighthouse"}},
      {"ids of no image", {12345, 777}, {}},
      {"tag with a NULL name", {3}, {"|3|"}},
  };
  {
    gallery::ImageDb fresh;  // no copy yet: the statement answers
    fresh.set_handle(handle_);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<gallery::ImageTagRow> rows;
      fresh.get_menubar_tags(gallery::join_ids(c.ids), &rows);
      EXPECT_EQ(tag_row_texts(rows), c.expected);
    }
  }
  const std::unique_ptr<QuickSearchIndex> index = read_copy(gallery_default_order());
  ASSERT_FALSE(listed("harbour").empty());  // reads the copy ImageDb keeps
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(menubar_statement_rows(handle_, c.ids), c.expected);
    std::vector<gallery::ImageTagRow> rows;
    index->menubar_tags(c.ids, &rows);
    EXPECT_EQ(tag_row_texts(rows), c.expected);
    rows.clear();
    images_.get_menubar_tags(gallery::join_ids(c.ids), &rows);
    EXPECT_EQ(tag_row_texts(rows), c.expected);
  }
}

// The cache keeps one copy per database file while nothing is written: a
// write of content, or another order, has it read again, and current()
// never hands out a stale copy or another file's.
TEST_F(QuickSearchIndexTest, CacheReadsAgainAfterAWriteOrAnotherOrder) {
  gallery::watch_content_changes(handle_);
  gallery::QuickSearchCache cache;
  EXPECT_EQ(cache.current(handle_), nullptr);
  const auto first = cache.get(handle_, gallery_default_order());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.get(handle_, gallery_default_order()), first);
  EXPECT_EQ(cache.current(handle_), first);
  // A second connection to the same file shares it.
  sqlite3* second = open_second();
  ASSERT_NE(second, nullptr);
  gallery::watch_content_changes(second);
  EXPECT_EQ(cache.current(second), first);

  exec("update _images set comment = 'brand new words' where id = 3");
  EXPECT_EQ(cache.current(handle_), nullptr);
  FoundIds found;
  ASSERT_TRUE(first->find({"brand"}, 10000, &found));
  EXPECT_TRUE(found.empty());  // the kept copy is of before the write
  const auto after_write = cache.get(handle_, gallery_default_order());
  ASSERT_NE(after_write, nullptr);
  EXPECT_NE(after_write, first);
  EXPECT_EQ(cache.current(handle_), after_write);
  ASSERT_TRUE(after_write->find({"brand"}, 10000, &found));
  EXPECT_EQ(found, (FoundIds{3}));

  const SearchOrder by_file = {{OrderColumn::kFile, false}};
  const auto other_order = cache.get(handle_, by_file);
  ASSERT_NE(other_order, nullptr);
  EXPECT_NE(other_order, after_write);
  EXPECT_EQ(cache.current(handle_), other_order);
  found.clear();
  ASSERT_TRUE(other_order->find({}, 10000, &found));
  EXPECT_EQ(found, quick_search_statement(handle_, " ", by_file, 10000).ids);

  // Another database file: its own copy, none kept until it is read there.
  sqlite3* opened = nullptr;
  const int open_rc = sqlite3_open_v2((dir_ + "/other.db").c_str(), &opened,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(opened, &sqlite3_close);
  ASSERT_EQ(open_rc, SQLITE_OK);
  sqlite3* other = opened;
  std::string error;
  ASSERT_EQ(gallery::apply_gallery_schema(other, read_gallery_schema(), &error), SQLITE_OK)
      << error;
  ASSERT_EQ(sqlite3_exec(other,
                         "insert into _images (id, file) values (1, 'other.jpg');"
                         "insert into _image_category (image_id, category_id) values (1, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Its writes so far went uncounted: the first copy read there is not kept.
  const auto unwatched = cache.get(other, gallery_default_order());
  ASSERT_NE(unwatched, nullptr);
  EXPECT_EQ(cache.current(other), nullptr);
  const auto other_file = cache.get(other, gallery_default_order());
  ASSERT_NE(other_file, nullptr);
  EXPECT_NE(other_file, unwatched);
  EXPECT_EQ(cache.current(other), other_file);
  EXPECT_EQ(cache.current(handle_), other_order);
  found.clear();
  ASSERT_TRUE(other_file->find({"other"}, 10000, &found));
  EXPECT_EQ(found, (FoundIds{1}));

  // One copy per database: asked for in its first order again, it is read
  // anew, and the other database's copy stays.
  const auto again = cache.get(handle_, gallery_default_order());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, after_write);
  EXPECT_EQ(cache.current(handle_), again);
  EXPECT_EQ(cache.current(other), other_file);
}

// A sort code of the sort box orders the listing from the copy as the
// statement orders it, ties too; in an order by visits, and for codes
// that are none, the listing is still the statement's.
TEST_F(QuickSearchIndexTest, SortCodesOrderTheListingAsTheStatement) {
  gallery::watch_content_changes(handle_);
  const char* const codes[] = {"", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
  const char* const searches[] = {"harbour", "jpg", " ", "ann", "tie"};
  for (const char* code : codes) {
    for (const char* q : searches) {
      gallery::IndexQuery query = gallery::IndexQuery_init();
      query.q = q;
      query.image_order = code;
      gallery::ListingSql listing;
      images_.build_image_query(query, gallery::kListingIds, &listing);
      const gallery::ListingSql limited = gallery::limit_rows(listing, 10000);
      FoundIds expected;
      ASSERT_EQ(run_id_statement(handle_, limited.sql(), limited, &expected), SQLITE_OK)
          << limited.sql();
      std::vector<std::string> ids;
      images_.get_image_ids(query, &ids);
      EXPECT_EQ(ids, id_texts(expected)) << "code '" << code << "', search '" << q << "'";
    }
  }
}

// Only writes of what the copy holds make it stale: the images, their album
// and tag links and the tags; not favorites, the caddie or visits.
TEST_F(QuickSearchIndexTest, CacheIsStaleOnlyAfterWritesOfWhatItHolds) {
  gallery::watch_content_changes(handle_);
  const struct {
    const char* what;
    const char* sql;
    bool stale;
  } cases[] = {
      {"a favorite", "insert into _favorites (user_id, image_id) values ('ann', 1)", false},
      {"the caddie", "insert into _caddie (user_id, element_id) values ('ann', 1)", false},
      {"an album's name", "update _categories set name = 'renamed' where id = 1", false},
      {"a tag's name", "update _tags set name = 'renamed tag' where id = 1", true},
      {"a tag link", "insert into _image_tag (image_id, tag_id) values (12, 2)", true},
      {"an album link", "delete from _image_category where image_id = 12", true},
      {"an image's file name", "update _images set file = 'renamed.jpg' where id = 12", true},
  };
  gallery::QuickSearchCache cache;
  for (const auto& c : cases) {
    const auto before = cache.get(handle_, gallery_default_order());
    ASSERT_NE(before, nullptr) << c.what;
    exec(c.sql);
    EXPECT_EQ(cache.current(handle_) == nullptr, c.stale) << c.what;
  }
  const auto before = cache.get(handle_, gallery_default_order());
  {
    const gallery::HitCountWrite visits;
    exec("update _images set hit = hit + 1 where id = 1");
  }
  EXPECT_EQ(cache.current(handle_), before) << "a visit";
}

// is_plain_utf8 accepts exactly the texts whose characters LIKE reads as
// their bytes.
TEST(QuickSearchPlainUtf8Test, AcceptsOnlyTextsReadAsTheirBytes) {
  const struct {
    const char* what;
    std::string bytes;
    bool plain;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "Harbour 50%_\\", true},
      {"two-byte é", "caf\xc3\xa9", true},
      {"three-byte €", "\xe2\x82\xac", true},
      {"four-byte emoji", "\xf0\x9f\x98\x80", true},
      {"U+10FFFF, the last code point", "\xf4\x8f\xbf\xbf", true},
      {"U+FFFD itself", "\xef\xbf\xbd", true},
      {"U+E000 after the surrogates", "\xee\x80\x80", true},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
      {"overlong two-byte", "\xc0\xaf", false},
      {"overlong two-byte with C1", "\xc1\x81", false},
      {"overlong three-byte", "\xe0\x84\x80", false},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"U+FFFE", "\xef\xbf\xbe", false},
      {"U+FFFF", "\xef\xbf\xbf", false},
      {"lone continuation byte", "a\x80z", false},
      {"lone Latin-1 byte", "caf\xe9", false},
      {"truncated three-byte sequence", "\xe2\x82", false},
      {"lead followed by ASCII", "\xc3z", false},
      {"stray continuation after a character", "\xc3\xa9\x80", false},
      {"stray continuation after a four-byte character", "\xf0\x9f\x98\x80\x80", false},
      {"NUL", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gallery::is_plain_utf8(c.bytes.data(), c.bytes.size()), c.plain) << c.what;
  }
}

}  // namespace
}  // namespace gallery_test
