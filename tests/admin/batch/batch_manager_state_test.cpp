// The batch manager's state across requests and the set its filter selects,
// on the chosen gallery of batch_fixture.h.
#include "admin/batch/batch_manager_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "admin/batch/batch_fixture.h"
#include "admin/batch/batch_manager_page.h"
#include "base/string_util.h"

namespace gallery_test {
namespace {

using gallery::BatchManagerState;
using gallery::PageRequest;

// Drives the batch manager page through the fixture's page() and checks which images it ends up
// showing. shown() sends one query and body, cuts the ids out of the returned HTML and sorts them,
// while st() reaches the state object which that request has just changed. This state outlives a
// single request, so the order of calls within a test matters: a link with from=1 starts afresh, a
// posted form then refines the set, and later requests without a body read back what was stored.
class BatchManagerStateTest : public BatchFixture {
 protected:
  // Runs one request through the page builder; returns the ids of the set
  // the page shows (its element_ids field), sorted.
  std::vector<std::string> shown(const std::string& query, const std::string& body = "") {
    // The request runs for its effect on the state as much as for its HTML; several tests call
    // shown() and drop the result.
    const std::string html = page(query, body);
    std::vector<std::string> ids;
    const std::string field = "name=\"element_ids\"";
    size_t at = html.find(field);
    if (at != std::string::npos) {
      // The 7 is the length of value=" so at lands on the first id, and the list runs up to the
      // closing quote. A page without the field gives an empty list, just like a set with no
      // images.
      at = html.find("value=\"", at) + 7;
      gallery::split_string(",", true, "", &ids, html.substr(at, html.find('"', at) - at));
    }
    // The page keeps the set's own order, such as 3,1 for handed-over ids, so sorting lets the
    // expected lists be written plainly. The order is that of text, which equals number order for
    // one-digit ids.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static BatchManagerState& st() { return gallery::batch_manager_state(); }
};

using Ids = std::vector<std::string>;

TEST_F(BatchManagerStateTest, EntryLinksStartAFreshFilter) {
  // A link without filter= falls back to last_import, and so does one with batch=, where the list
  // picks the images and the unknown id 99 drops out.
  const struct {
    const char* query;
    Ids expected;
    const char* prefilter;
  } cases[] = {
      {"from=1&mode=global", {"3", "4", "5"}, "last_import"},
      {"from=1&filter=caddie", {"2"}, "caddie"},  // alice's caddie only
      {"from=1&filter=no_album", {"4"}, "no_album"},
      {"from=1&filter=last_import", {"3", "4", "5"}, "last_import"},
      {"from=1&filter=tag&tag=1", {"1", "4"}, "tag"},
      {"from=1&filter=album&album=1", {"1", "5"}, "album"},
      {"from=1&batch=3,1,99", {"1", "3"}, "last_import"},
  };
  for (const auto& c : cases) {
    // A stored form from before never survives an entry link.
    shown("mode=global", "filter_search_use=on&q=Tall");
    EXPECT_EQ(shown(c.query), c.expected) << c.query;
    EXPECT_EQ(st().filter.filter_prefilter, c.prefilter) << c.query;
    // The form posted just above is gone from the state, not merely left unused; otherwise a later
    // paging link would bring its search back.
    EXPECT_EQ(st().posted_form, "") << c.query;
  }
}

TEST_F(BatchManagerStateTest, HandedOverIdsHoldUntilTheNextEntryLink) {
  std::string page;
  // Called directly instead of through shown(), which would sort the ids and hide their order.
  gallery::render_batch_manager_page(&st(), request("from=1&batch=3,1,99"), "", &page);
  EXPECT_EQ(st().batch_ids, "3,1,99");
  EXPECT_EQ(st().filter.id_list, "3,1,99");
  // The set keeps the order of the list; unknown ids give nothing.
  EXPECT_NE(page.find("id=\"element_ids\" value=\"3,1\""), std::string::npos);
  // By itself no_album selects image 4. The result stays 1 and 3, so the handed-over list replaces
  // the prefilter and is not intersected with it, which would give nothing.
  EXPECT_EQ(shown("mode=global", "filter_prefilter_use=on&filter_prefilter=no_album"),
            (Ids{"1", "3"}));
  // Without from=1 the filter in the link does not start a new set; caddie would otherwise give
  // image 2.
  EXPECT_EQ(shown("mode=global&filter=caddie"), (Ids{"1", "3"}));
  EXPECT_EQ(shown("from=1&filter=no_album"), (Ids{"4"}));
  EXPECT_EQ(st().batch_ids, "");
}

TEST_F(BatchManagerStateTest, PostedFormsRefineAndAreRemembered) {
  shown("from=1&mode=global");
  // Conditions whose box is ticked are combined with AND. In the last case album 1 with its
  // sub-albums gives 1, 2, 5, the size range 0 to 0.1 keeps 2 and 5, and the word t leaves 2.
  // Fields sent without their _use box have no effect, as the unticked search shows.
  const struct {
    const char* what;
    // Form-encoded text, sent as it stands: R%26D is searched as R&D, and ann+red as two words.
    const char* body;
    Ids expected;
  } cases[] = {
      {"all photos",
       "filter_prefilter_use=on&filter_prefilter=all_photos",
       {"1", "2", "3", "4", "5"}},
      {"favorites of the user", "filter_prefilter_use=on&filter_prefilter=favorites", {"1"}},
      {"no tag", "filter_prefilter_use=on&filter_prefilter=no_tag", {"3", "5"}},
      {"no prefilter box: no predefined condition",
       "filter_prefilter=no_album",
       {"1", "2", "3", "4", "5"}},
      {"album", "filter_category_use=on&filter_category=2", {"2"}},
      {"album with the albums one level below",
       "filter_category_use=on&filter_category=1&filter_category_recursive=on",
       {"1", "2", "5"}},
      {"tags, all of them",
       "filter_tags_use=on&filter_tags=~~1~~&filter_tags=~~2~~&tag_mode=AND",
       {"1"}},
      {"tags, any of them",
       "filter_tags_use=on&filter_tags=~~1~~&filter_tags=~~2~~&tag_mode=OR",
       {"1", "2", "4"}},
      {"tags without a mode", "filter_tags_use=on&filter_tags=~~1~~", {"1", "2", "3", "4", "5"}},
      {"dimensions",
       "filter_dimension_use=on&filter_dimension_min_width=1000&filter_dimension_max_width=1500"
       "&filter_dimension_min_height=1000&filter_dimension_max_height=1000"
       "&filter_dimension_min_ratio=1&filter_dimension_max_ratio=1.5",
       {"3", "4"}},
      {"portrait ratios",
       "filter_dimension_use=on&filter_dimension_min_width=0&filter_dimension_max_width=9999"
       "&filter_dimension_min_height=0&filter_dimension_max_height=9999"
       "&filter_dimension_min_ratio=0.75&filter_dimension_max_ratio=0.75",
       {"2"}},
      {"ratios as the slider writes them keep the 4:3 images at the ends",
       "filter_dimension_use=on&filter_dimension_min_width=0&filter_dimension_max_width=9999"
       "&filter_dimension_min_height=0&filter_dimension_max_height=9999"
       "&filter_dimension_min_ratio=1.33&filter_dimension_max_ratio=1.33",
       {"1", "5"}},
      {"a dimension bound that is no number selects nothing",
       "filter_dimension_use=on&filter_dimension_min_width=x&filter_dimension_max_width=9999"
       "&filter_dimension_min_height=0&filter_dimension_max_height=9999"
       "&filter_dimension_min_ratio=0&filter_dimension_max_ratio=9",
       {}},
      {"file size in megabytes",
       "filter_filesize_use=on&filter_filesize_min=0.1&filter_filesize_max=0.1",
       {"2", "4", "5"}},
      {"a size bound that is no number reads as 0",
       "filter_filesize_use=on&filter_filesize_min=abc&filter_filesize_max=2.5",
       {"1", "2", "3", "4", "5"}},
      {"creation dates before 1970",
       "filter_createdate_use=on&filter_createdate_min=1965-06-15&filter_createdate_max=1968-02-01",
       {"1", "2"}},
      {"posting dates",
       "filter_postdate_use=on&filter_postdate_min=2020-01-10&filter_postdate_max=2020-01-10",
       {"1", "2"}},
      {"a malformed date drops its range only",
       "filter_createdate_use=on&filter_createdate_min=1965-06&filter_createdate_max=1968-02-01"
       "&filter_postdate_use=on&filter_postdate_min=2021-05-01&filter_postdate_max=2021-05-01",
       {"3", "4", "5"}},
      {"words as typed", "filter_search_use=on&q=R%26D", {"3"}},
      {"every word must match", "filter_search_use=on&q=ann+red", {"1"}},
      {"a word matches tag names", "filter_search_use=on&q=SKY", {"1", "2"}},
      {"a word matches the id", "filter_search_use=on&q=3", {"3"}},
      {"search box unticked", "q=Tall", {"1", "2", "3", "4", "5"}},
      {"combined",
       "filter_prefilter_use=on&filter_prefilter=all_photos&filter_category_use=on"
       "&filter_category=1&filter_category_recursive=on&filter_filesize_use=on"
       "&filter_filesize_min=0&filter_filesize_max=0.1&filter_search_use=on&q=t",
       {"2"}},
  };
  // The cases share one state with no from=1 between them, so each form must fully replace the one
  // before it. Conditions left over from an earlier case would shrink the next result.
  for (const auto& c : cases) {
    EXPECT_EQ(shown("mode=global", c.body), c.expected) << c.what;
    // Paging and page-size links carry no body: the stored form holds.
    EXPECT_EQ(shown("mode=global&start=0&display=50"), c.expected) << c.what;
    // The body is kept undecoded, byte for byte, and the paging request in between has not cleared
    // it.
    EXPECT_EQ(st().posted_form, c.body) << c.what;
  }
}

TEST_F(BatchManagerStateTest, TheRecursiveBoxAddsOneLevelOfAlbums) {
  add_album(6, "Rome", 1);  // two levels: 1 > 2 > 3, and 1 > 6
  shown("from=1&mode=global");
  shown("mode=global", "filter_category_use=on&filter_category=1&filter_category_recursive=on");
  // The ticked box turns the single album into a list: 2 and 6 lie directly below 1, while 3 lies
  // below 2 and stays out.
  EXPECT_EQ(st().filter.filter_category, "1,2,6");
}

TEST_F(BatchManagerStateTest, UnitModeWorksOnTheFilterTheGlobalModeLeft) {
  shown("from=1&mode=global");
  shown("mode=global", "filter_tags_use=on&filter_tags=~~2~~&tag_mode=OR");
  // The mode changes but the stored filter does not, so tag 2 still selects images 1 and 2.
  EXPECT_EQ(shown("mode=unit"), (Ids{"1", "2"}));
  // A unit-mode POST is not a filter form.
  EXPECT_EQ(shown("mode=unit", "element_ids=1,2"), (Ids{"1", "2"}));
  EXPECT_EQ(st().posted_form, "filter_tags_use=on&filter_tags=~~2~~&tag_mode=OR");
}

TEST_F(BatchManagerStateTest, ResetForgetsEverything) {
  shown("from=1&batch=1,2");
  shown("mode=global", "filter_search_use=on&q=x");
  // A handed-over list and a posted form are both in place by now, so the empty values below come
  // from reset() and not from a state that was never filled.
  st().reset();
  EXPECT_EQ(st().batch_ids, "");
  EXPECT_EQ(st().posted_form, "");
  EXPECT_EQ(st().filter.q, "");
  EXPECT_EQ(st().filter.id_list, "");
}

}  // namespace
}  // namespace gallery_test
