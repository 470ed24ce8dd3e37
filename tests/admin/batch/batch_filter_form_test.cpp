// The filter form of the batch manager's global mode: which items show, which
// prefilter is chosen, the pre-selected albums and tags and the search words.
#include "admin/batch/batch_filter_form.h"

#include <gtest/gtest.h>

#include "admin/batch/batch_fixture.h"
#include "admin/batch/batch_manager_page.h"

namespace gallery_test {
namespace {

// Renders the batch manager page through the fixture and checks both the HTML and the filter left
// in the process-wide batch manager state. Each render updates that state, so the filter must be
// read after the page call it belongs to, and a later call in the same test starts from what the
// earlier one left. Most checks match exact markup, so spacing and attribute order count.
class BatchFilterFormTest : public BatchFixture {
 protected:
  static bool has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }
  static const gallery::BatchFilter& filter() { return gallery::batch_manager_state().filter; }
};

TEST_F(BatchFilterFormTest, ThePredefinedFilterItem) {
  const struct {
    const char* query;
    const char* body;
    bool item_shown;
    const char* selected;  // the option marked selected
    // The value held in the state after rendering, which can differ from the marked option:
    // filter=tag stores "tag" while the list still marks last_import.
    const char* prefilter;
    bool caddie_link, orphan_link;
  } cases[] = {
      {"mode=global", "", true, "last_import", "last_import", false, false},
      {"from=1&filter=caddie", "", true, "caddie", "caddie", true, false},
      {"from=1&filter=no_album", "", true, "no_album", "no_album", false, true},
      {"from=1&filter=tag&tag=1", "", false, "last_import", "tag", false, false},
      {"from=1&filter=album&album=1", "", false, "last_import", "album", false, false},
      {"mode=global", "q=x", false, "last_import", "", false, false},
      {"mode=global&filter=no_tag", "filter_prefilter_use=on&filter_prefilter=favorites", true,
       "favorites", "favorites", false, false},
      {"mode=global", "filter_prefilter_use=on&filter_prefilter=duplicates", true, "last_import",
       "duplicates", false, false},
  };
  for (const auto& c : cases) {
    // Rows must not inherit the filter of the row before: the first one expects the last_import
    // default from a bare mode=global.
    gallery::batch_manager_state().reset();
    const std::string p = page(c.query, c.body);
    SCOPED_TRACE(std::string(c.query) + " " + c.body);
    // This item writes "display:none" without a space, while the tag and file size items below
    // write "display: none"; a wrong spelling would never match.
    EXPECT_EQ(has(p, "id=\"filter_prefilter\" class=\"filter-item\" style=\"display:none\""),
              !c.item_shown);
    EXPECT_EQ(has(p, "name=\"filter_prefilter_use\" class=\"useFilterCheckbox\" checked"),
              c.item_shown);
    EXPECT_EQ(has(p, "value=\"filter_prefilter\" disabled=\"disabled\""), c.item_shown);
    EXPECT_TRUE(has(p, std::string("value=\"") + c.selected + "\" selected=\"selected\""));
    EXPECT_EQ(filter().filter_prefilter, c.prefilter);
    // A style attribute right after href marks the hidden link, hence the negation.
    EXPECT_EQ(has(p, "id=\"empty_caddie\" href=\"#\" style"), !c.caddie_link);
    EXPECT_EQ(has(p, "id=\"delete_orphans\" href=\"#\" style"), !c.orphan_link);
    EXPECT_FALSE(has(p, "g='"));
    EXPECT_FALSE(has(p, "o='"));
  }
}

TEST_F(BatchFilterFormTest, AlbumsTagsAndWords) {
  std::string p = page("from=1&filter=album&album=1");
  EXPECT_TRUE(has(p, "class=\"albumSelect\" data-value=\"[&quot;1&quot;]\""));
  EXPECT_TRUE(has(p, "name=\"filter_category_use\" class=\"useFilterCheckbox\" checked"));
  EXPECT_TRUE(has(p, "id=\"filter_tags\" class=\"filter-item\" style=\"display: none\""));

  // Tag 99 is not in the fixture and drops out, while the others keep their posted order, sky (2)
  // before sea (1). The album value decodes to 3"> and must not come back raw.
  p = page("mode=global",
           "filter_tags_use=on&filter_tags=~~2~~&filter_tags=~~99~~&filter_tags=~~1~~"
           "&filter_category_use=on&filter_category=3%22%3E&filter_search_use=on"
           "&q=%22%3E%3Cscript%3E+R%26D");
  EXPECT_TRUE(has(p,
                  "data-value=\"[{&quot;name&quot;:&quot;sky&quot;,&quot;id&quot;:&quot;~~2~~"
                  "&quot;},{&quot;name&quot;:&quot;sea&quot;,&quot;id&quot;:&quot;~~1~~&quot;}]\""))
      << p;
  // No tag_mode was posted, so OR is the default.
  EXPECT_TRUE(has(p, "name=\"tag_mode\" value=\"OR\" checked=\"checked\""));
  EXPECT_FALSE(has(p, "name=\"tag_mode\" value=\"AND\" checked"));
  // Posted texts land escaped; the words are kept as typed.
  EXPECT_EQ(filter().q, "\"><script> R&D");
  EXPECT_TRUE(has(p, "name=\"q\" size=\"40\" value=\"&quot;&gt;&lt;script&gt; R&amp;D\""));
  EXPECT_FALSE(has(p, "<script>"));
  EXPECT_FALSE(has(p, "3\">"));

  // No reset comes before this post, so AND has to replace the OR left by the previous one.
  p = page("mode=global",
           "filter_tags_use=on&filter_tags=~~1~~&tag_mode=AND"
           "&filter_dimension_use=on&filter_category_recursive=on");
  EXPECT_TRUE(has(p, "name=\"tag_mode\" value=\"AND\" checked=\"checked\""));
  EXPECT_TRUE(has(p, "name=\"filter_dimension_use\" class=\"useFilterCheckbox\" checked"));
  // The space before the bracket is where a hidden item carries its style.
  EXPECT_TRUE(has(p, "id=\"filter_dimension\" class=\"filter-item\" >"));
  EXPECT_TRUE(has(p, "id=\"filter_filesize\" class=\"filter-item\" style=\"display: none\""));
  EXPECT_TRUE(has(p, "name=\"filter_category_recursive\" checked=\"checked\""));
}

}  // namespace
}  // namespace gallery_test
