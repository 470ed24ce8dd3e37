// The id lists of ImageDb: the advanced search, the batch manager's filter,
// one album's ids and the slider values, on the chosen gallery of
// listing_fixture.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/listing_fixture.h"

namespace gallery_test {
namespace {

using gallery::BatchFilter;
using gallery::IndexQuery;
using gallery::SearchCriteria;
using Ids = std::vector<std::string>;

class ImageDbIdsTest : public ListingFixture {};

// The advanced search lists images in an album, newest creation first:
// 5 2 8 4 1 7 3.
TEST_F(ImageDbIdsTest, AdvancedSearchOptions) {
  // Each case edits a fresh pair of criteria and query, and the ids are compared in order, so a
  // case checks the sorting as well as the filter.
  const struct {
    const char* what;
    std::function<void(SearchCriteria*, IndexQuery*)> set;
    Ids expected;
  } cases[] = {
      {"no criteria", [](SearchCriteria*, IndexQuery*) {}, {"5", "2", "8", "4", "1", "7", "3"}},
      {"a word in name, comment or file",
       [](SearchCriteria* c, IndexQuery*) { c->search_allwords = "car"; },
       {"2", "1", "7"}},
      {"all words", [](SearchCriteria* c, IndexQuery*) { c->search_allwords = "car red"; }, {"1"}},
      {"any word",
       [](SearchCriteria* c, IndexQuery*) {
         // OR lets one word suffice. Without a mode the words must all match, which is why "car
         // red" above keeps only image 1 of the three that "car" finds.
         c->search_allwords = "snow fifty";
         c->mode = "OR";
       },
       {"8", "4"}},
      {"any word, in names only",
       [](SearchCriteria* c, IndexQuery*) {
         c->search_allwords = "sea fifty";
         c->mode = "OR";
         // With comments and file names switched off only names are left to match, and tags are
         // not searched unless asked for.
         c->search_in_comment = "0";
         c->search_in_file = "0";
       },
       {"8"}},
      {"tag names are searched only when asked",
       [](SearchCriteria* c, IndexQuery*) { c->search_allwords = "红色"; },
       {}},
      {"tag names",
       [](SearchCriteria* c, IndexQuery*) {
         c->search_allwords = "红色";
         // The same word found nothing in the case above; this switch alone brings in image 4.
         c->search_in_tags = "1";
       },
       {"4"}},
      {"a word searched nowhere adds nothing",
       [](SearchCriteria* c, IndexQuery*) {
         c->search_allwords = "car";
         // Tag search is off by default, so no place is left to look in. The word is then dropped
         // as a condition and the whole list comes back, not an empty one.
         c->search_in_name = c->search_in_comment = c->search_in_file = "0";
       },
       {"5", "2", "8", "4", "1", "7", "3"}},
      {"percent sign is literal",
       [](SearchCriteria* c, IndexQuery*) { c->search_allwords = "%"; },
       {"8", "3"}},
      {"underscore is literal",
       [](SearchCriteria* c, IndexQuery*) {
         // In an SQL LIKE pattern a bare underscore stands for any one character and would match
         // every non-empty name. The empty result shows that it is compared as itself.
         c->search_allwords = "_";
         c->search_in_file = "0";
       },
       {}},
      {"authors", [](SearchCriteria* c, IndexQuery*) { c->authors = "Ann,Cara"; }, {"4", "1", "3"}},
      {"author with a quote", [](SearchCriteria* c, IndexQuery*) { c->authors = "O'Hara"; }, {"7"}},
      {"hostile author", [](SearchCriteria* c, IndexQuery*) { c->authors = "x') or ('1'='1"; }, {}},
      {"any tag",
       [](SearchCriteria* c, IndexQuery*) {
         c->tags = "~1~,~2~";
         // Ids may come wrapped in tildes. OR takes images with either tag; the next case leaves
         // the mode at its default and keeps only image 1, which has both.
         c->tag_mode = "OR";
       },
       {"2", "1", "7", "3"}},
      {"all tags", [](SearchCriteria* c, IndexQuery*) { c->tags = "~1~,~2~"; }, {"1"}},
      {"hostile tag list",
       [](SearchCriteria* c, IndexQuery*) {
         // Text that is not a list of ids must select nothing. Were it pasted into the statement,
         // the OR would let every image through.
         c->tags = "1) or (1=1";
         c->tag_mode = "OR";
       },
       {}},
      {"albums with their sub-albums",
       [](SearchCriteria* c, IndexQuery*) { c->cat_all = "2,3"; },
       {"2", "8", "1", "3"}},
      {"hostile album list", [](SearchCriteria* c, IndexQuery*) { c->cat_all = "2) or (1=1"; }, {}},
      {"creation range",
       [](SearchCriteria* c, IndexQuery*) {
         // The fields ending in 0 are the ends of the slider, the other two the chosen bounds.
         // Both bounds differ from their ends, so both apply, and 2019-3-7 is the one creation day
         // of the gallery between them.
         c->createdate_min0 = "1960-1-1";
         c->createdate_max0 = "2022-1-1";
         c->createdate_min = "2019-3-1";
         c->createdate_max = "2019-3-10";
       },
       {"4", "1"}},
      {"a bound at the slider's end is not applied",
       [](SearchCriteria* c, IndexQuery*) {
         // The lower bound equals its end and is dropped, which lets in the older images 7 and 3.
         // The upper bound still holds and keeps out 5, 2 and 8.
         c->createdate_min0 = c->createdate_min = "2019-3-1";
         c->createdate_max0 = "2022-1-1";
         c->createdate_max = "2019-3-10";
       },
       {"4", "1", "7", "3"}},
      {"posting range",
       [](SearchCriteria* c, IndexQuery*) {
         c->date_type = "date_available";
         // Equal bounds cover one whole posting day. The result still runs by creation, newest
         // first, although the filter is on posting.
         c->postdate_min = "2021-5-1";
         c->postdate_max = "2021-5-1";
       },
       {"5", "8", "4", "7"}},
      {"weekday of the creation day",
       [](SearchCriteria*, IndexQuery* q) { q->query = "search=q&week=0"; },
       {"2", "8"}},
      {"calendar period of the listing",
       [](SearchCriteria*, IndexQuery* q) {
         // This mark makes the listing a calendar view by creation day. The next case sets the
         // same period without it and gets the full list.
         q->created_list = "1";
         gallery::set_posted_range("2019-3-7", q);
       },
       {"4", "1"}},
      {"a period outside a calendar view filters nothing",
       [](SearchCriteria*, IndexQuery* q) { gallery::set_posted_range("2019-3-7", q); },
       {"5", "2", "8", "4", "1", "7", "3"}},
  };
  for (const auto& c : cases) {
    SearchCriteria criteria = gallery::SearchCriteria_init();
    IndexQuery q = query();
    q.search = "q";
    // The setter runs after the defaults and the search mark are in place, so a case states just
    // what differs from a plain search.
    c.set(&criteria, &q);
    EXPECT_EQ(search(q, criteria), c.expected) << c.what;
  }
  // The hostile cases must not have changed the table. The count is eight, not the seven of the
  // full list, because image 6 is in no album.
  EXPECT_EQ(value("select count(*) from _images"), "8");
  // Hostile input must also not end in a failed statement, which would leave an entry in the log.
  EXPECT_TRUE(log_messages().empty());
}

// A quick search word found common is not probed again, and one found
// nowhere is: writes after the verdicts change no answer.
TEST_F(ImageDbIdsTest, QuickSearchWordVerdictsGiveNoStaleAnswer) {
  // Ids 1000 to 3099 make 2100 images. The searched word stands in the name but not in the file or
  // path, so the updates below can take it away completely.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 3099)"
      " INSERT INTO _images (id, file, path, name, date_available)"
      " SELECT i, 'm' || i || '.jpg', '/_upload/m' || i || '.jpg', 'moorage ' || i, 0 FROM n");
  exec(
      "INSERT INTO _image_category (image_id, category_id) SELECT id, 4 FROM _images"
      " WHERE id >= 1000");
  auto found = [&](const char* words) {
    IndexQuery q = query();
    q.q = words;
    return listing(q).size();
  };
  // These two searches come first so that a verdict exists for each word before the rows change.
  // Moving them below the update would leave nothing stale to detect.
  EXPECT_EQ(found("moorage"), 2100u);  // common: past the probe's bound
  EXPECT_EQ(found("quayside"), 0u);    // found nowhere
  // Ids 2000 to 3099, 1100 rows, move to the other word, leaving 1000 with the first. A remembered
  // "found nowhere" would still give 0 for the second.
  exec("UPDATE _images SET name = 'quayside ' || id WHERE id >= 2000");
  EXPECT_EQ(found("moorage"), 1000u);
  EXPECT_EQ(found("quayside"), 1100u);
  exec("UPDATE _images SET name = 'pier' WHERE id >= 1000");
  // A word once judged common must still be matched against the rows, which now hold it nowhere.
  EXPECT_EQ(found("moorage"), 0u);
  EXPECT_EQ(found("moorage quayside"), 0u);
  EXPECT_EQ(found("pier"), 2100u);
}

TEST_F(ImageDbIdsTest, BatchFilterOptions) {
  // Unlike the advanced search, the batch filter also lists image 6, which is in no album.
  const Ids all{"1", "2", "3", "4", "5", "6", "7", "8"};
  const struct {
    const char* what;
    std::function<void(BatchFilter*)> set;
    Ids expected;
  } cases[] = {
      {"no filter: every image", [](BatchFilter*) {}, all},
      {"all photos", [](BatchFilter* f) { f->filter_prefilter = "all_photos"; }, all},
      {"duplicates has no condition of its own",
       [](BatchFilter* f) { f->filter_prefilter = "duplicates"; }, all},
      {"favorites of the current user",
       [](BatchFilter* f) { f->filter_prefilter = "favorites"; },
       {"1", "4"}},
      {"caddie of the current user", [](BatchFilter* f) { f->filter_prefilter = "caddie"; }, {"2"}},
      {"without tag", [](BatchFilter* f) { f->filter_prefilter = "no_tag"; }, {"5", "6", "8"}},
      {"in no album", [](BatchFilter* f) { f->filter_prefilter = "no_album"; }, {"6"}},
      {"latest import",
       [](BatchFilter* f) { f->filter_prefilter = "last_import"; },
       {"4", "5", "6", "7", "8"}},
      {"id list overrides everything else",
       [](BatchFilter* f) {
         // Neither the favorites, 1 and 4, nor the text search narrows the result: image 3 is no
         // favorite and is still listed.
         f->id_list = "3,1";
         f->filter_prefilter = "favorites";
         f->filter_search_use = "on";
         f->q = "nothing";
       },
       {"1", "3"}},
      {"hostile id list", [](BatchFilter* f) { f->id_list = "1) or (1=1"; }, {}},
      {"albums",
       [](BatchFilter* f) {
         // The list counts only while this switch is "on"; the next case gives an album without it
         // and gets every image.
         f->filter_category_use = "on";
         f->filter_category = "3,4";
       },
       {"1", "2", "4", "5", "8"}},
      {"album filter off", [](BatchFilter* f) { f->filter_category = "3"; }, all},
      {"hostile album list",
       [](BatchFilter* f) {
         f->filter_category_use = "on";
         f->filter_category = "3)) or ((1=1";
       },
       {}},
      {"any tag",
       [](BatchFilter* f) {
         f->filter_tags_use = "on";
         f->filter_tags = "~1~,~2~";
         f->tag_mode = "OR";
       },
       {"1", "2", "3", "7"}},
      {"all tags",
       [](BatchFilter* f) {
         // AND asks for every listed tag on the same image, so of the four images found by OR only
         // image 1 remains.
         f->filter_tags_use = "on";
         f->filter_tags = "~1~,~2~";
         f->tag_mode = "AND";
       },
       {"1"}},
      {"dimensions",
       [](BatchFilter* f) {
         f->filter_dimension_use = "on";
         f->filter_dimension_min_width = f->filter_dimension_min_height = "1000";
         f->filter_dimension_max_width = f->filter_dimension_max_height = "4000";
         f->filter_dimension_min_ratio = "0.7";
         // The ratio is width divided by height. An image of 1920 by 1080 fits both side ranges,
         // but its ratio of about 1.78 is over 1.5.
         f->filter_dimension_max_ratio = "1.5";
       },
       {"1", "4", "6"}},
      {"an empty dimension bound selects nothing",
       [](BatchFilter* f) {
         // The minimum width is left unset while the other bounds are wide open, so the empty
         // result comes from that one missing value.
         f->filter_dimension_use = "on";
         f->filter_dimension_max_width = f->filter_dimension_max_height = "4000";
         f->filter_dimension_min_height = "0";
         f->filter_dimension_min_ratio = "0";
         f->filter_dimension_max_ratio = "9";
       },
       {}},
      {"a dimension bound that is SQL selects nothing",
       [](BatchFilter* f) {
         f->filter_dimension_use = "on";
         f->filter_dimension_min_width = "0 or 1=1";
         f->filter_dimension_max_width = f->filter_dimension_max_height = "4000";
         f->filter_dimension_min_height = "0";
         f->filter_dimension_min_ratio = "0";
         f->filter_dimension_max_ratio = "9";
       },
       {}},
      {"file size in megabytes against stored tenths",
       [](BatchFilter* f) {
         f->filter_filesize_use = "on";
         // The gallery has sizes 1.4, 1.5, 2.0 and 2.1 around these bounds, so both ends are
         // inclusive and the nearest neighbours stay out.
         f->filter_filesize_min = "1.5";
         f->filter_filesize_max = "2";
       },
       {"2", "3"}},
      {"creation days, both bounds inclusive",
       [](BatchFilter* f) {
         f->filter_createdate_use = "on";
         // Both bounds are themselves creation days in the gallery: images 1 and 4 fall on the
         // first, 2 and 8 on the last. An exclusive bound would lose them.
         f->filter_createdate_min = "2019-3-7";
         f->filter_createdate_max = "2019-3-17";
       },
       {"1", "2", "4", "6", "8"}},
      {"a creation bound that is no date adds no condition",
       [](BatchFilter* f) {
         f->filter_createdate_use = "on";
         // A year and month are not a full date. The valid upper bound is dropped along with it,
         // otherwise image 5, created in 2021, would be missing.
         f->filter_createdate_min = "2019-03";
         f->filter_createdate_max = "2019-3-17";
       },
       all},
      {"posting days",
       [](BatchFilter* f) {
         f->filter_postdate_use = "on";
         f->filter_postdate_min = "2021-5-1";
         // The day may be written with or without leading zeros; both bounds name the same day.
         f->filter_postdate_max = "2021-05-01";
       },
       {"4", "5", "6", "7", "8"}},
      {"search by id and by text",
       [](BatchFilter* f) {
         f->filter_search_use = "on";
         f->q = "7";
       },
       {"2", "7"}},  // image 7, and "1977 model"
      {"search words all match",
       [](BatchFilter* f) {
         f->filter_search_use = "on";
         // The double space must not produce an empty word, and each of the two words has to
         // match.
         f->q = "car  ann";
       },
       {"1"}},
      {"search percent sign literally",
       [](BatchFilter* f) {
         f->filter_search_use = "on";
         f->q = "%";
       },
       {"3", "8"}},
      {"search quote literally",
       [](BatchFilter* f) {
         f->filter_search_use = "on";
         // Lower case finds the image that the advanced search lists under the author O'Hara.
         f->q = "o'hara";
       },
       {"7"}},
      {"filters combine",
       [](BatchFilter* f) {
         f->filter_prefilter = "favorites";
         f->filter_tags_use = "on";
         // A plain id works as well as one in tildes. The favorites are 1 and 4, and only 1 has
         // tag 2.
         f->filter_tags = "2";
         f->tag_mode = "OR";
       },
       {"1"}},
  };
  // The favorites and caddie cases depend on this user, so it is set before the loop.
  images_.set_favorites_user("alice");
  for (const auto& c : cases) {
    BatchFilter filter = gallery::BatchFilter_init();
    c.set(&filter);
    // The ids are sorted first, so this table checks which images are listed but not their order.
    EXPECT_EQ(sorted_ids(filtered(filter)), c.expected) << c.what;
  }
  EXPECT_EQ(value("select count(*) from _images"), "8");
  EXPECT_TRUE(log_messages().empty());
}

// Another user's caddie and favorites are never the current user's.
TEST_F(ImageDbIdsTest, BatchFilterCaddieAndFavoritesFollowTheUser) {
  BatchFilter caddie = gallery::BatchFilter_init();
  caddie.filter_prefilter = "caddie";
  BatchFilter favorites = caddie;
  favorites.filter_prefilter = "favorites";
  images_.set_favorites_user("bob");
  EXPECT_EQ(sorted_ids(filtered(caddie)), (Ids{"3"}));
  // Image 1 is a favorite of both alice and bob, image 4 only of alice, so the rows are picked by
  // user and not by image.
  EXPECT_EQ(sorted_ids(filtered(favorites)), (Ids{"1", "7"}));
  // An empty user name owns nothing; it does not stand for everybody.
  images_.set_favorites_user("");
  EXPECT_EQ(filtered(caddie), Ids{});
  EXPECT_EQ(filtered(favorites), Ids{});
  // The quotes belong to the name. Read as SQL, the condition would hold for every row and return
  // the caddies of all users.
  images_.set_favorites_user("bob' or '1'='1");
  EXPECT_EQ(filtered(caddie), Ids{});
}

TEST_F(ImageDbIdsTest, BatchFilterListsAtMost2000) {
  // Ids 100 to 2200 add 2101 rows to the eight of the fixture, so 2109 images qualify and the
  // limit must cut the list.
  exec(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 2200) "
      "insert into _images (id, file) select i, 'f' || i from n");
  EXPECT_EQ(filtered(gallery::BatchFilter_init()).size(), 2000u);
}

TEST_F(ImageDbIdsTest, CategoryImagesGiveThePostingRangeAndTheIds) {
  // The value -1 is no expected result, so it shows whether the call wrote the range.
  int64_t first = -1, last = -1;
  Ids ids;
  EXPECT_EQ(images_.get_category_images("3", &first, &last, &ids), 0);
  EXPECT_EQ(first, day(2020, 1, 10));
  EXPECT_EQ(last, day(2021, 5, 1));
  EXPECT_EQ(sorted_ids(ids), (Ids{"1", "2", "8"}));

  // A link whose image row is gone is not an image of the album.
  exec("insert into _image_category (image_id, category_id, rank) values (99, 5, 99)");
  // Reset so that the zeros below can only come from this call: an album without images reports 0
  // for both ends.
  first = last = -1;
  ids.clear();
  EXPECT_EQ(images_.get_category_images("5", &first, &last, &ids), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(ids.empty());

  // Text that is no album id also returns 0, but it leaves the range untouched, unlike the empty
  // album above.
  first = last = -1;
  EXPECT_EQ(images_.get_category_images("3 or 1=1", &first, &last, &ids), 0);
  EXPECT_EQ(first, -1);
  EXPECT_TRUE(ids.empty());
}

TEST_F(ImageDbIdsTest, SliderValuesAreDistinctAndAscending) {
  gallery::SliderValues values;
  values.widths.push_back(-1);  // appended to, not replaced
  EXPECT_EQ(images_.get_images_slider_values(&values), 0);
  EXPECT_EQ(values.widths, (std::vector<int32_t>{-1, 100, 640, 800, 1000, 1920, 3000, 4000}));
  EXPECT_EQ(values.heights, (std::vector<int32_t>{100, 480, 600, 1000, 1080, 3000, 4000}));
  EXPECT_EQ(values.file_sizes,
            (std::vector<float>{0.0f, 0.5f, 1.4f, 1.5f, 2.0f, 2.1f, 2.5f, 3.0f}));
  EXPECT_EQ(values.creation_days,
            (std::vector<int64_t>{day(1965, 6, 15), day(2018, 12, 31), day(2019, 3, 7),
                                  day(2019, 3, 17), day(2021, 5, 1)}));
  EXPECT_EQ(values.post_days, (std::vector<int64_t>{day(2020, 1, 10), day(2021, 5, 1)}));
  // Checked with ASSERT because the lines below index the vector. The smallest ratio, 0.75,
  // belongs to an image taller than it is wide.
  ASSERT_EQ(values.ratios.size(), 4u);
  EXPECT_DOUBLE_EQ(values.ratios[0], 0.75);
  EXPECT_DOUBLE_EQ(values.ratios[3], 1920.0 / 1080);

  // A fresh struct shows that the date call fills the two day lists and leaves the others empty.
  gallery::SliderValues dates;
  EXPECT_EQ(images_.get_images_date_values(&dates), 0);
  EXPECT_EQ(dates.creation_days, values.creation_days);
  EXPECT_EQ(dates.post_days, values.post_days);
  EXPECT_TRUE(dates.widths.empty());
  EXPECT_TRUE(dates.ratios.empty());
}

TEST_F(ImageDbIdsTest, FailuresAreLoggedAndAppendNothing) {
  // The three calls below all need this table, so each of them fails in its SQL.
  exec("drop table _image_category");
  Ids ids{"kept"};
  IndexQuery q = query();
  q.search = "q";
  images_.get_search_image_ids(q, gallery::SearchCriteria_init(), &ids);
  BatchFilter filter = gallery::BatchFilter_init();
  filter.filter_prefilter = "no_album";
  images_.get_filter_ids(filter, &ids);
  int64_t first = 7, last = 7;
  images_.get_category_images("3", &first, &last, &ids);
  EXPECT_EQ(ids, (Ids{"kept"}));
  EXPECT_EQ(first, 7);
  const std::vector<std::string> log = log_messages();
  // Three calls leave four entries, because get_category_images logs twice. The first entry bears
  // the name get_image_ids, not that of the method called here.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].rfind("get_image_ids\t", 0), 0u);
  EXPECT_EQ(log[1].rfind("get_filter_ids\t", 0), 0u);
  EXPECT_EQ(log[2].rfind("get_category_images\t", 0), 0u);
  EXPECT_EQ(log[3].rfind("get_category_images\t", 0), 0u);
}

}  // namespace
}  // namespace gallery_test
