/*
 * Checks how a listing view held in an IndexQuery becomes two addresses, one for the index page
 * and one for the picture page. A table fixes which fields each address carries when several are
 * set. A second test sends index addresses back through parse_index_query, so that building and
 * reading undo each other for the fields compared. The last one puts quotes, markup and
 * placeholders into unchecked fields and looks at the result both as an address and inside a
 * filled page.
 */
#include "pages/view_urls.h"

#include <gtest/gtest.h>

#include <string>

#include "base/page_request.h"
#include "pages/page_fill.h"
#include "storage/listing_query.h"

namespace gallery {
namespace {

// Starts from IndexQuery_init, so a case names only the fields that differ from the start listing.
// The parameter is a plain function pointer; the lambdas below convert to it because they capture
// nothing.
IndexQuery make_query(void (*set)(IndexQuery*)) {
  IndexQuery q = IndexQuery_init();
  set(&q);
  return q;
}

TEST(ViewUrls, IndexAndPictureUrlOfEachView) {
  struct Case {
    const char* what;
    IndexQuery query;
    const char* index_url;
    const char* picture_url;
  } cases[] = {
      {"start listing", IndexQuery_init(), "", "./picture.html?category="},
      {"album", make_query([](IndexQuery* q) { q->category = "3"; }), "./index.html?category=3",
       "./picture.html?category=3"},
      {"favorites win over the album", make_query([](IndexQuery* q) {
         // Only the index address keeps the album beside the favorites; category=3 must be absent
         // from the picture address.
         q->category = "3";
         q->favorites = "1";
       }),
       "./index.html?favorites=1&category=3", "./picture.html?favorites=1"},
      {"first view wins", make_query([](IndexQuery* q) {
         q->most_visited = "1";
         q->tags = "4";
         q->q = "x";
       }),
       "./index.html?most_visited=1", "./picture.html?most_visited=1"},
      {"posted list alone", make_query([](IndexQuery* q) { q->posted_list = "1"; }),
       "./index.html?home=1&posted_list=1", "./picture.html?category=&posted_list=1"},
      {"posted before created", make_query([](IndexQuery* q) {
         q->posted_list = "1";
         q->created_list = "1";
       }),
       "./index.html?home=1&posted_list=1", "./picture.html?category=&posted_list=1"},
      {"album with created list and recent albums", make_query([](IndexQuery* q) {
         q->category = "3";
         q->created_list = "1";
         q->recent_cats = "1";
       }),
       "./index.html?category=3&created_list=1&recent_cats=1",
       "./picture.html?category=3&created_list=1&recent_cats=1"},
      {"GPS place", make_query([](IndexQuery* q) {
         q->longitude = "-12.5";
         q->latitude = "45";
       }),
       "./index.html?longitude=-12.5&latitude=45", "./picture.html?longitude=-12.5&latitude=45"},
      {"id list keeps its commas", make_query([](IndexQuery* q) { q->list = "7,8,9"; }),
       "./index.html?list=7,8,9", "./picture.html?list=7,8,9"},
      {"tags", make_query([](IndexQuery* q) { q->tags = "all"; }), "./index.html?tags=all",
       "./picture.html?tags=all"},
      {"search words are encoded as they stand",
       make_query([](IndexQuery* q) { q->q = "sea & sun <3 &amp;"; }),
       "./index.html?q=sea%20%26%20sun%20%3C3%20%26amp%3B",
       "./picture.html?q=sea%20%26%20sun%20%3C3%20%26amp%3B"},
      {"advanced search", make_query([](IndexQuery* q) { q->search = "q"; }),
       "./index.html?search=q", "./picture.html?search=q"},
      {"calendar of the query string", make_query([](IndexQuery* q) {
         q->posted_list = "1";
         // The calendar values are taken from the raw query text, and only for the picture
         // address. posted_list=1 stands in both the field and the text, yet must come out once.
         q->query = "posted_list=1&cal=weekly&week=12";
       }),
       "./index.html?home=1&posted_list=1",
       "./picture.html?category=&posted_list=1&cal=weekly&week=12"},
      {"week alone", make_query([](IndexQuery* q) { q->query = "week=3"; }), "",
       "./picture.html?category=&week=3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_index_url(c.query), c.index_url) << c.what;
    EXPECT_EQ(build_picture_url(c.query), c.picture_url) << c.what;
  }
}

// The next request reads the view back as it was: the parser sees the same
// values in every field the URL carries.
TEST(ViewUrls, UrlsReadBackAsTheSameView) {
  PageRequest first;
  first.query = "q=caf%C3%A9+%26+%3Cb%3E+%22x%22+100%25&category=12&posted_list=1";
  IndexQuery words;
  parse_index_query(first, &words);

  first.query = "list=3,1,2&category=5";
  IndexQuery list;
  parse_index_query(first, &list);

  first.query = "longitude=-0.25&latitude=51.5";
  IndexQuery place;
  parse_index_query(first, &place);

  for (const IndexQuery& q : {words, list, place}) {
    const std::string url = build_index_url(q);
    // rfind with position 0 matches at the start only. The prefix is 13 characters long, so
    // substr(13) below leaves just the query string.
    ASSERT_EQ(url.rfind("./index.html?", 0), 0u) << url;
    PageRequest again;
    again.query = url.substr(13);
    IndexQuery back;
    parse_index_query(again, &back);
    EXPECT_EQ(back.q, q.q) << url;
    EXPECT_EQ(back.list, q.list) << url;
    EXPECT_EQ(back.category, q.category) << url;
    EXPECT_EQ(back.longitude, q.longitude) << url;
    EXPECT_EQ(back.latitude, q.latitude) << url;
    EXPECT_EQ(back.posted_list, q.posted_list) << url;
  }
  // The loop compares a view only with its own second reading, so a decoding error made both times
  // could pass there. This pins the decoded text itself: + gives a space, %C3%A9 gives é and %25
  // gives %.
  EXPECT_EQ(words.q, "café & <b> \"x\" 100%");
}

// Values that no parser checks (gps, search, q, cal, week) arrive with
// quotes, "<" and placeholders; the URL carries them percent-encoded, and
// put into an attribute it cannot close the attribute or form a placeholder
// or mark.
TEST(ViewUrls, HostileValuesComeOutInert) {
  // No "=" in it: the query-string reader would end the value there.
  const std::string hostile = "\"' onmouseover x()><script>{$x}{'Home'|@translate}";
  IndexQuery q = IndexQuery_init();
  q.gps = hostile;
  // The text goes in unencoded; it holds no &, + or % either, so reading it as a query string
  // leaves each value unchanged.
  q.query = "cal=" + hostile + "&week=" + hostile;
  const std::string encoded =
      "%22%27%20onmouseover%20x%28%29%3E%3Cscript%3E%7B%24x%7D%7B%27Home%27%7C%40translate%7D";
  EXPECT_EQ(build_index_url(q), "./index.html?gps=" + encoded);
  EXPECT_EQ(build_picture_url(q),
            "./picture.html?gps=" + encoded + "&cal=" + encoded + "&week=" + encoded);

  // The unary + turns each lambda into a function pointer; without it the two would have different
  // types and the type of the braced list could not be deduced.
  for (auto set : {+[](IndexQuery*v, const std::string&t) { v->q = t; },
                   +[](IndexQuery*v, const std::string&t) { v->search = t; }}) {
    IndexQuery view = IndexQuery_init();
    set(&view, hostile);
    for (const std::string& url : {build_index_url(view), build_picture_url(view)}) {
      EXPECT_EQ(url.find_first_of("\"'<>{} "), std::string::npos) << url;
      std::string page = "<a href=\"{$url}\">{$y}</a>";
      fill_text(&page, "{$url}", url, TextContext::kAttribute);
      EXPECT_EQ(page.find("{$y}"), page.find("\">") + 2) << page;
      // Position 9 is just past the opening quote of the attribute, so the next quote found must
      // be the one that closes it.
      EXPECT_EQ(page.find('"', 9), page.find("\">")) << page;
    }
  }
}

}  // namespace
}  // namespace gallery
