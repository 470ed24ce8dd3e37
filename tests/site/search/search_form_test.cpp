/*
 * Sends URL-encoded form bodies through parse_search_form and checks the criteria it fills in,
 * then the HTML that search_rules_html makes of them. The fixture's parse starts each body from
 * fresh criteria, and rule_list cuts the list out of the finished box for comparison. Both steps
 * look at the albums and tags added in SetUp, so the ids in the bodies must match those rows. Text
 * stays as typed in the criteria and is escaped only when the rules are written.
 */
#include "site/search/search_form.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "storage/listing_query.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::PageRequest;
using gallery::SearchCriteria;

PageRequest post(const std::string& body, const std::string& query = "search=q") {
  PageRequest request;
  request.path = "/index.html";
  request.query = query;
  request.body = body;
  return request;
}

// A form that narrows nothing: the chosen date ranges are the full ones.
const std::string kFullRange =
    "createdate_min=2001-01-01&createdate_max=2024-03-01&createdate_min0=2001-01-01"
    "&createdate_max0=2024-03-01&postdate_min=2010-05-05&postdate_max=2024-03-02"
    "&postdate_min0=2010-05-05&postdate_max0=2024-03-02";

// Albums 1, 5 and 9 form a chain three levels deep, so a search one level down can be told from a
// full descent. Album 2 stands alone and, like tag 4, has characters that need escaping.
class SearchFormTest : public SitePageDbFixture {
 protected:
  void SetUp() override {
    SitePageDbFixture::SetUp();
    add_album(1, "Travel");
    add_album(5, "Italy", 1);
    add_album(9, "Rome", 5);
    add_album(2, "R&D <lab>");
    add_tag(3, "sea");
    add_tag(4, "sky & \"sun\"");
  }

  // An EXPECT, since a function that returns a value cannot use ASSERT; the criteria are returned
  // even when parsing reports an error.
  SearchCriteria parse(const std::string& body, const std::string& query = "search=q") {
    SearchCriteria c = gallery::SearchCriteria_init();
    EXPECT_EQ(gallery::parse_search_form(post(body, query), &c), 0);
    return c;
  }

  std::string rules(const SearchCriteria& c) {
    std::string out = "stale";
    gallery::search_rules_html(&out, c);
    return out;
  }

  // The rule list of the search_rules box.
  std::string rule_list(const SearchCriteria& c) {
    // Runs from the first <ul> to the last </ul>, so nested lists stay inside; the 5 is the length
    // of </ul>. Without a list the whole box is returned behind a marker, which fails the
    // comparison and shows what was written.
    const std::string box = rules(c);
    const size_t at = box.find("<ul>");
    const size_t end = box.rfind("</ul>");
    if (at == std::string::npos || end == std::string::npos) return "<no list> " + box;
    return box.substr(at, end + 5 - at);
  }
};

// Nothing is touched, not even the page: page=2 in the query is ignored when no form was posted.
TEST_F(SearchFormTest, EmptyBodyKeepsTheLastSearch) {
  SearchCriteria c = gallery::SearchCriteria_init();
  c.search_allwords = "kept";
  c.active = "1";
  EXPECT_EQ(gallery::parse_search_form(post("", "search=q&page=2"), &c), 0);
  EXPECT_EQ(c.search_allwords, "kept");
  EXPECT_EQ(c.active, "1");
  EXPECT_EQ(c.page, "");
}

TEST_F(SearchFormTest, FieldsOfThePostedForm) {
  // Percent codes and plus signs are decoded, and repeated fields are joined with commas in the
  // order sent. Boxes that were not sent come out empty, not as 0. The page is taken from the
  // query, not from the body.
  const SearchCriteria c = parse(
      "search_allwords=R%26D+%3Cb%3E&mode=OR&search_in_name=1&search_in_file=1"
      "&authors=O%27Brien&authors=Zo%C3%AB&tags=3&tags=4&tag_mode=OR&date_type=date_available&" +
          kFullRange + "&cat=2&subcats=1",
      "search=q&page=3");
  EXPECT_EQ(c.posted, "1");
  // Words and authors as typed: bound to SQL as they are, escaped when shown.
  EXPECT_EQ(c.search_allwords, "R&D <b>");
  EXPECT_EQ(c.mode, "OR");
  EXPECT_EQ(c.search_in_name, "1");
  EXPECT_EQ(c.search_in_comment, "");
  EXPECT_EQ(c.search_in_file, "1");
  EXPECT_EQ(c.search_in_tags, "");
  EXPECT_EQ(c.authors, "O'Brien,Zo\xC3\xAB");
  EXPECT_EQ(c.tags, "3,4");
  EXPECT_EQ(c.tag_mode, "OR");
  EXPECT_EQ(c.date_type, "date_available");
  EXPECT_EQ(c.createdate_min, "2001-01-01");
  EXPECT_EQ(c.postdate_max0, "2024-03-02");
  EXPECT_EQ(c.cat, "2");
  // Album 2 has no sub-albums, so subcats adds nothing to the chosen id.
  EXPECT_EQ(c.cat_all, "2");
  EXPECT_EQ(c.subcats, "1");
  EXPECT_EQ(c.page, "3");
  EXPECT_EQ(c.active, "1");
}

TEST_F(SearchFormTest, WhatMakesASearchActive) {
  // Places to search and AND/OR modes only say how to search, so they don't make a search active
  // by themselves.
  struct Case {
    std::string body;
    const char* active;
  } cases[] = {
      {"", "0"},
      {"search_in_tags=1&search_in_name=1&mode=OR&tag_mode=OR", "0"},
      {"search_allwords=x", "1"},
      {"authors=Ann", "1"},
      {"tags=3", "1"},
      {"cat=9", "1"},
      // The range of the chosen date type counts; any other type is posting.
      {"date_type=date_creation&createdate_min=2002-01-01", "1"},
      {"date_type=date_creation&createdate_max=2020-01-01", "1"},
      {"date_type=date_creation&postdate_min=2012-01-01", "0"},
      {"date_type=date_available&postdate_max=2020-01-01", "1"},
      {"postdate_min=2012-01-01", "1"},
      {"createdate_max=2020-01-01", "0"},
  };
  // For example, createdate_min=2002-01-01 comes before the 2001-01-01 of the full range and wins,
  // so it differs from createdate_min0 and the search is active.
  for (const Case& c : cases) {
    // The first value of a field counts, so the case overrides the full range.
    EXPECT_EQ(parse(c.body + "&" + kFullRange).active, c.active) << c.body;
  }
}

TEST_F(SearchFormTest, SubAlbumsOneLevelDown) {
  // Album 9 is two levels below album 1 and is left out. In the next case the chosen albums come
  // first, in the order sent, then the children: 9 belongs to 5, and 2 has none.
  EXPECT_EQ(parse(kFullRange + "&cat=1&subcats=1").cat_all, "1,5");
  EXPECT_EQ(parse(kFullRange + "&cat=5&cat=2&subcats=1").cat_all, "5,2,9");
  const SearchCriteria no = parse(kFullRange + "&cat=1&subcats=0");
  EXPECT_EQ(no.cat_all, "1");
  // The rules name the chosen albums only, and the sub-albums item follows
  // the field being sent at all.
  EXPECT_EQ(rule_list(parse(kFullRange + "&cat=1&subcats=1")),
            "<ul><li>{'Albums'|@translate}<ul><li>Travel</li> </ul></li>"
            "<li>{'Search in sub-albums'|@translate}</li></ul>");
  EXPECT_EQ(rule_list(no), rule_list(parse(kFullRange + "&cat=1&subcats=1")));
  EXPECT_EQ(rule_list(parse(kFullRange + "&cat=1")),
            "<ul><li>{'Albums'|@translate}<ul><li>Travel</li> </ul></li></ul>");
}

TEST_F(SearchFormTest, RulesShowTheCriteriaAsText) {
  // The tags are sent as 4, 3 but listed as 3, 4, so the rules don't follow the posted order.
  const SearchCriteria c = parse(kFullRange +
                                 "&search_allwords=R%26D+%3Cb%3E+%7B%24rules%7D"
                                 "&authors=O%27Brien&authors=%3Ci%3E&tags=4&tags=3&tag_mode=AND"
                                 "&cat=2&cat=9");
  // The brace of the typed {$rules} is escaped, so it stays text when the placeholders are filled.
  // The translate expressions are the box's own labels and must stay intact.
  EXPECT_EQ(
      rule_list(c),
      "<ul><li>searched words : R&amp;D &lt;b&gt; &#123;$rules}</li>"
      "<li>{'Search for Author'|@translate}<ul><li>O&#39;Brien</li><li>&lt;i&gt;</li></ul></li>"
      "<li>{'All tags'|@translate}<ul><li>sea</li><li>sky &amp; &quot;sun&quot;</li></ul></li>"
      "<li>{'Albums'|@translate}<ul><li>R&amp;D &lt;lab&gt;</li><li>Rome</li> </ul></li></ul>");
  const std::string box = rules(c);
  EXPECT_NE(box.find("{'Search rules'|@translate}"), std::string::npos);
  EXPECT_NE(box.find("{'Each listed rule must be satisfied.'|@translate}"), std::string::npos);

  // Tag 77 does not exist: its heading stays, with an empty list below. Only cat is cleared, not
  // cat_all, so the missing album rule shows that the names are taken from cat.
  SearchCriteria any = c;
  any.tag_mode = "OR";
  any.tags = "77";
  any.search_allwords.clear();
  any.authors.clear();
  any.cat.clear();
  EXPECT_EQ(rule_list(any), "<ul><li>{'Any tag'|@translate}<ul></ul></li></ul>");
}

// A bound makes a rule only when it differs from its full-range partner: one moved bound gives
// after or before, two give between. Equal bounds inside the range still read as between, while
// both at the last day read as created on. The %s in the last case must come out unchanged, so a
// bound is never used as a format.
TEST_F(SearchFormTest, DateRules) {
  const std::string inc = "{'included'|@translate}";
  struct Case {
    const char* date_type;
    const char* from;
    const char* to;
    std::string rule;
  } cases[] = {
      {"date_creation", "2001-01-01", "2024-03-01", ""},
      {"date_creation", "2002-02-02", "2020-01-01",
       "<li>created between 2002-02-02 (" + inc + ") and 2020-01-01 (" + inc + ")</li>"},
      {"date_creation", "2005-05-05", "2005-05-05",
       "<li>created between 2005-05-05 (" + inc + ") and 2005-05-05 (" + inc + ")</li>"},
      {"date_creation", "2024-03-01", "2024-03-01", "<li>created on 2024-03-01</li>"},
      {"date_creation", "2002-02-02", "2024-03-01",
       "<li>created after 2002-02-02 (" + inc + ")</li>"},
      {"date_creation", "2001-01-01", "2020-01-01",
       "<li>created before 2020-01-01 (" + inc + ")</li>"},
      {"date_available", "2011-01-01", "2024-03-02",
       "<li>posted after 2011-01-01 (" + inc + ")</li>"},
      // Any other date type uses the posting bounds.
      {"", "2010-05-05", "2024-03-02", ""},
      {"", "2010-05-05", "2020-02-02", "<li>posted before 2020-02-02 (" + inc + ")</li>"},
      {"date_available", "<b>%s", "2024-03-02", "<li>posted after &lt;b&gt;%s (" + inc + ")</li>"},
  };
  for (const Case& c : cases) {
    SearchCriteria s = parse(kFullRange);
    s.date_type = c.date_type;
    // Only the bounds of the chosen type are changed. The other pair and the full-range fields
    // keep the values parsed from kFullRange, against which the change is measured.
    if (s.date_type == "date_creation") {
      s.createdate_min = c.from;
      s.createdate_max = c.to;
    } else {
      s.postdate_min = c.from;
      s.postdate_max = c.to;
    }
    EXPECT_EQ(rule_list(s), "<ul>" + c.rule + "</ul>") << c.date_type << " " << c.from;
  }
}

}  // namespace
}  // namespace gallery_test
