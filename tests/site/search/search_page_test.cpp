// The advanced search through the library's exports, on the shared test
// media: the form (search=1), the posted criteria and their listing
// (search=q), and the date sliders (act=slider).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "support/listing_library.h"
#include "support/media_library.h"

namespace gallery_test {
namespace {

// The creation days of the test media run from the greyscale scan of 1968
// to the PNG of New Year 2024; every row was posted on the import's day.
constexpr char kFirstCreated[] = "1968-05-01";
constexpr char kLastCreated[] = "2024-01-01";
constexpr char kPosted[] = "2024-05-04";

// A posted search form: the browser's fields with nothing chosen (full date
// ranges, names, comments and file names ticked), then the case's own
// fields; a name listed twice is sent twice (multiple selects).
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::map<std::string, std::string> base = {
      {"mode", "AND"},
      {"search_in_name", "1"},
      {"search_in_comment", "1"},
      {"search_in_file", "1"},
      {"tag_mode", "AND"},
      {"date_type", "date_creation"},
      {"createdate_min", kFirstCreated},
      {"createdate_max", kLastCreated},
      {"createdate_min0", kFirstCreated},
      {"createdate_max0", kLastCreated},
      {"postdate_min", kPosted},
      {"postdate_max", kPosted},
      {"postdate_min0", kPosted},
      {"postdate_max0", kPosted},
      {"subcats", "1"},
  };
  std::string body = "search_allwords=";
  std::vector<std::pair<std::string, std::string>> repeated;
  for (const auto& [name, value] : fields) {
    if (name == "search_allwords") {
      body += value;
    } else if (name == "authors" || name == "tags" || name == "cat") {
      repeated.emplace_back(name, value);
    } else if (value == "-") {
      base.erase(name);  // a box left unticked is not sent
    } else {
      base[name] = value;
    }
  }
  for (const auto& [name, value] : base) body += "&" + name + "=" + value;
  for (const auto& [name, value] : repeated) body += "&" + name + "=" + value;
  return body + "&submit=1";
}

class SearchPageTest : public MediaLibraryTest {
 protected:
  // The ids the search listing shows for the posted fields, sorted.
  std::vector<int> found(const std::vector<std::pair<std::string, std::string>>& fields) {
    const LoadedLibrary::Reply reply = post("/index.html?search=q", form_body(fields));
    EXPECT_EQ(reply.type, "text/html");
    EXPECT_EQ(reply.body.find("id=\"searchForm\""), std::string::npos)
        << "the form came back instead of a listing";
    return sorted(picture_ids(reply.body));
  }

  rapidjson::Document sliders() {
    const std::string text = page("/index.html?act=slider", "text/plain; charset=utf-8");
    rapidjson::Document reply;
    reply.Parse(text.c_str());
    EXPECT_FALSE(reply.HasParseError()) << text;
    return reply;
  }
};

std::string value_of(const rapidjson::Value& v) {
  return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : "<not a string>";
}

std::vector<std::string> strings_of(const rapidjson::Value& array) {
  std::vector<std::string> out;
  for (const auto& v : array.GetArray()) out.push_back(value_of(v));
  return out;
}

TEST_F(SearchPageTest, FirstVisitShowsTheDefaultCriteriaAndTheGallerysChoices) {
  const std::string html = page("/index.html?search=1");
  EXPECT_NE(html.find("<form id=\"searchForm\""), std::string::npos);
  EXPECT_NE(html.find("action=\"./index.html?search=q\""), std::string::npos);
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("|@translate}"), std::string::npos);
  EXPECT_EQ(html.find("o='"), std::string::npos);
  EXPECT_EQ(html.find("g='"), std::string::npos);
  EXPECT_EQ(html.find("id=\"searchErrors\""), std::string::npos);
  // Words and tags in AND mode, creation dates with the posting-date item
  // hidden, names, comments and file names ticked, tags not, sub-albums on.
  EXPECT_NE(html.find("name=\"mode\" value=\"AND\" checked=\"checked\" "), std::string::npos);
  EXPECT_NE(html.find("name=\"tag_mode\" value=\"AND\" checked=\"checked\" "), std::string::npos);
  EXPECT_NE(html.find("value=\"date_creation\" checked=\"checked\" "), std::string::npos);
  EXPECT_NE(html.find("<li id=\"postdate_li\" style=\"display:none;\">"), std::string::npos);
  EXPECT_NE(html.find("<li id=\"createdate_li\" >"), std::string::npos);
  for (const char* box : {"search_in_name", "search_in_comment", "search_in_file", "subcats"})
    EXPECT_NE(html.find(std::string("name=\"") + box + "\" value=\"1\" checked=\"checked\" "),
              std::string::npos)
        << box;
  EXPECT_NE(html.find("name=\"search_in_tags\" value=\"1\" >"), std::string::npos);

  // Tags with images only, by name, with their counts; the accented tag
  // without images is not offered.
  EXPECT_NE(html.find("<option value=\"" + std::to_string(tag_id("year")) + "\" >2023 (3 photos)"),
            std::string::npos);
  EXPECT_NE(html.find(">R&amp;D (1 photo)</option>"), std::string::npos);
  EXPECT_NE(html.find(">北京 (2 photos)</option>"), std::string::npos);
  EXPECT_EQ(html.find("vasion"), std::string::npos);
  // Authors with their counts, escaped, the one with a comma whole.
  EXPECT_NE(html.find("<option value=\"Ann\" >Ann (2 photos)</option>"), std::string::npos);
  EXPECT_NE(html.find("<option value=\"O&#39;Hara &amp; Sons\" >O&#39;Hara &amp; Sons (1 photo)"),
            std::string::npos);
  EXPECT_NE(html.find("<option value=\"Smith, John\" >Smith, John (1 photo)"), std::string::npos);
  // Albums by their path of names; the fieldsets are shown.
  EXPECT_NE(html.find("<option value=\"" + std::to_string(album_id("alps")) +
                      "\"   >Travel/Mountains/Alps 2023</option>"),
            std::string::npos);
  EXPECT_NE(html.find(">Family &amp; Friends</option>"), std::string::npos);
  EXPECT_NE(html.find("<fieldset id=\"tagFieldset\" >"), std::string::npos);
  EXPECT_NE(html.find("<fieldset id=\"authorFieldset\" >"), std::string::npos);
  // The public gallery's menubar: the tag menu filled, no logout.
  EXPECT_NE(html.find("id=\"menuAlbums\""), std::string::npos);
  EXPECT_EQ(html.find("./a.html"), std::string::npos);
}

TEST_F(SearchPageTest, CriteriaCombinationsNarrowTheListing) {
  const std::string beijing_tag = std::to_string(tag_id("beijing"));
  const std::string red_tag = std::to_string(tag_id("hongse"));
  const std::string year_tag = std::to_string(tag_id("year"));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"one word in file names", {{"search_allwords", "IMG_0003"}}, {"jpeg_orientation_3"}},
      {"all words", {{"search_allwords", "IMG+0001"}}, {"jpeg_orientation_1"}},
      {"any word",
       {{"search_allwords", "IMG_0001+IMG_0002"}, {"mode", "OR"}},
       {"jpeg_orientation_1", "jpeg_orientation_2"}},
      {"word only in a place not ticked",
       {{"search_allwords", "IMG_0003"}, {"search_in_file", "-"}, {"search_in_name", "-"}},
       {}},
      {"word in tag names", {{"search_allwords", "R%26D"}, {"search_in_tags", "1"}}, {"png"}},
      {"author holding a comma", {{"authors", "Smith%2C+John"}}, {"jpeg_orientation_2"}},
      {"two authors",
       {{"authors", "Ann"}, {"authors", "O%27Hara+%26+Sons"}},
       {"jpeg_orientation_1", "jpeg_orientation_3", "jpeg_large"}},
      {"all tags", {{"tags", red_tag}, {"tags", year_tag}}, {"jpeg_orientation_1"}},
      {"any tag",
       {{"tags", red_tag}, {"tags", beijing_tag}, {"tag_mode", "OR"}},
       {"jpeg_orientation_1", "jpeg_orientation_7", "jpeg_large", "png"}},
      {"creation dates",
       {{"createdate_min", "2023-07-14"}, {"createdate_max", "2023-07-15"}},
       {"jpeg_orientation_1", "jpeg_orientation_2", "jpeg_orientation_3", "jpeg_orientation_4",
        "clip_mp4"}},
      {"creation date before 1970", {{"createdate_max", "1999-12-31"}}, {"grey_jpeg"}},
      {"album with the albums one level below",
       {{"cat", std::to_string(album_id("travel"))}},
       {"jpeg_orientation_1", "jpeg_orientation_2", "jpeg_orientation_3", "jpeg_orientation_4"}},
      {"album without sub-albums",
       {{"cat", std::to_string(album_id("mountains"))}, {"subcats", "-"}},
       {}},
      {"every criterion",
       {{"search_allwords", "IMG"},
        {"authors", "Ann"},
        {"tags", year_tag},
        {"createdate_min", "2023-07-14"},
        {"createdate_max", "2023-07-14"},
        {"cat", std::to_string(album_id("sea"))}},
       {"jpeg_orientation_3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.fields), ids_of(c.expected));
  }
}

TEST_F(SearchPageTest, ListingShowsItsRulesAndPagingKeepsTheSearch) {
  // Any of the words, in names, file names and tags, by the author whose
  // name holds a comma.
  const std::string body = form_body({{"search_allwords", "IMG_0002+R%26D+%22x%22"},
                                      {"mode", "OR"},
                                      {"search_in_tags", "1"},
                                      {"authors", "Smith%2C+John"}});
  const LoadedLibrary::Reply reply = post("/index.html?search=q", body);
  EXPECT_EQ(sorted(picture_ids(reply.body)), ids_of({"jpeg_orientation_2"}));
  // The rules box names the words and the whole author as text.
  EXPECT_NE(reply.body.find("id=\"search_rules\""), std::string::npos);
  EXPECT_NE(reply.body.find("searched words: IMG_0002 R&amp;D &quot;x&quot;"), std::string::npos);
  EXPECT_NE(reply.body.find("<li>Smith, John</li>"), std::string::npos);
  // A plain GET of the listing keeps the criteria.
  EXPECT_EQ(sorted(picture_ids(page("/index.html?search=q"))), ids_of({"jpeg_orientation_2"}));
  // The form shows them again: the words escaped in their attribute, OR
  // mode, the tag box ticked, the author selected.
  const std::string form = page("/index.html?search=1");
  EXPECT_NE(form.find("value=\"IMG_0002 R&amp;D &quot;x&quot;\""), std::string::npos);
  EXPECT_NE(form.find("name=\"mode\" value=\"OR\" checked=\"checked\" "), std::string::npos);
  EXPECT_NE(form.find("name=\"search_in_tags\" value=\"1\" checked=\"checked\" "),
            std::string::npos);
  EXPECT_NE(form.find("<option value=\"Smith, John\" selected=\"selected\">"), std::string::npos);
  EXPECT_NE(form.find("<option value=\"Ann\" >"), std::string::npos);
}

// Paging keeps the ids the search found; a search posted anew, or another
// listing shown in between, reads them again.
TEST_F(SearchPageTest, PagingKeepsTheResultsUntilAnotherSearchOrListing) {
  const std::vector<int> second = ids_of({"jpeg_orientation_2"});
  EXPECT_EQ(found({{"search_allwords", "IMG_0002"}}), second);
  EXPECT_EQ(sorted(picture_ids(page("/index.html?search=q&start=0"))), second);
  EXPECT_TRUE(found({{"search_allwords", "nowhere"}}).empty());
  EXPECT_TRUE(picture_ids(page("/index.html?search=q&start=0")).empty());
  EXPECT_EQ(found({{"search_allwords", "IMG_0002"}}), second);
  page("/index.html?favorites=1");  // another listing in between
  EXPECT_EQ(sorted(picture_ids(page("/index.html?search=q&start=0"))), second);
}

TEST_F(SearchPageTest, PostWithoutCriteriaShowsTheFormWithItsErrorBox) {
  // Only ticks and modes: nothing narrows the search. The boxes reflect
  // what was posted (the comment box stays unticked).
  const LoadedLibrary::Reply reply =
      post("/index.html?search=q", form_body({{"search_in_tags", "1"},
                                              {"search_in_comment", "-"},
                                              {"mode", "OR"},
                                              {"date_type", "date_available"}}));
  EXPECT_EQ(reply.type, "text/html");
  EXPECT_NE(reply.body.find("id=\"searchForm\""), std::string::npos);
  EXPECT_NE(reply.body.find("id=\"searchErrors\""), std::string::npos);
  EXPECT_NE(reply.body.find("Empty query: no criterion has been entered."), std::string::npos);
  EXPECT_NE(reply.body.find("name=\"search_in_comment\" value=\"1\" >"), std::string::npos);
  EXPECT_NE(reply.body.find("name=\"search_in_tags\" value=\"1\" checked=\"checked\" "),
            std::string::npos);
  EXPECT_NE(reply.body.find("value=\"date_available\" checked=\"checked\" "), std::string::npos);
  EXPECT_NE(reply.body.find("<li id=\"createdate_li\" style=\"display:none;\">"),
            std::string::npos);
  EXPECT_TRUE(picture_ids(reply.body).empty());
}

TEST_F(SearchPageTest, SliderReplyListsEveryDayAndTheFullRanges) {
  const rapidjson::Document reply = sliders();
  ASSERT_TRUE(reply.IsObject());
  EXPECT_EQ(value_of(reply["stat"]), "ok");
  const rapidjson::Value& result = reply["result"];
  const rapidjson::Value& created = result["slider_josn"]["createdates"];
  EXPECT_EQ(strings_of(created["values"]),
            (std::vector<std::string>{kFirstCreated, "2020-02-29", "2021-03-27", "2022-12-24",
                                      "2023-07-14", "2023-07-15", "2023-08-02", kLastCreated}));
  EXPECT_EQ(value_of(created["selected"]["min"]), kFirstCreated);
  EXPECT_EQ(value_of(created["selected"]["max"]), kLastCreated);
  EXPECT_EQ(value_of(created["text"]), "%s - %s");
  const rapidjson::Value& posted = result["slider_josn"]["postdates"];
  EXPECT_EQ(strings_of(posted["values"]), std::vector<std::string>{kPosted});
  EXPECT_EQ(value_of(posted["text"]), "%s - %s");

  // The blocks: the label shows the range, the hidden inputs carry the
  // chosen and the full range, the reset link the full range.
  const std::string block = value_of(result["slider_createdate"]);
  EXPECT_NE(block.find(std::string("<span class=\"slider-info\">") + kFirstCreated + " - " +
                       kLastCreated + "</span>"),
            std::string::npos);
  EXPECT_NE(block.find(std::string("name=\"createdate_min\" data-role=\"min\" value=\"") +
                       kFirstCreated + "\""),
            std::string::npos);
  EXPECT_NE(block.find(std::string("name=\"createdate_max0\" value=\"") + kLastCreated + "\""),
            std::string::npos);
  EXPECT_NE(block.find(std::string("data-min=\"") + kFirstCreated + "\" data-max=\"" +
                       kLastCreated + "\">Reset</a>"),
            std::string::npos);
  const std::string post_block = value_of(result["slider_postdate"]);
  EXPECT_NE(post_block.find(std::string("name=\"postdate_max\" data-role=\"max\" value=\"") +
                            kPosted + "\""),
            std::string::npos);
  EXPECT_EQ(block.find("{$"), std::string::npos);
  EXPECT_EQ(post_block.find("{$"), std::string::npos);
}

TEST_F(SearchPageTest, SliderReplyEchoesThePostedRangeEscaped) {
  // A range outside the gallery's days comes back as posted; a bound that
  // is no date at all comes back as text, never as markup.
  // (Dates are taken from the body as sent, not decoded.)
  post("/index.html?search=q", form_body({{"createdate_min", "1900-01-01"},
                                          {"createdate_max", "\"><b>x"},
                                          {"postdate_min", "2030-01-01"}}));
  const rapidjson::Document reply = sliders();
  const rapidjson::Value& created = reply["result"]["slider_josn"]["createdates"];
  EXPECT_EQ(value_of(created["selected"]["min"]), "1900-01-01");
  EXPECT_EQ(value_of(created["selected"]["max"]), "\"><b>x");
  EXPECT_EQ(value_of(reply["result"]["slider_josn"]["postdates"]["selected"]["min"]), "2030-01-01");
  const std::string block = value_of(reply["result"]["slider_createdate"]);
  EXPECT_NE(block.find("name=\"createdate_min\" data-role=\"min\" value=\"1900-01-01\""),
            std::string::npos);
  EXPECT_NE(block.find("name=\"createdate_max\" data-role=\"max\" value=\"&quot;&gt;&lt;b&gt;x\""),
            std::string::npos);
  EXPECT_NE(block.find("1900-01-01 - &quot;&gt;&lt;b&gt;x</span>"), std::string::npos);
  EXPECT_EQ(block.find("<b>"), std::string::npos);
  // The full range stays the gallery's.
  EXPECT_NE(block.find(std::string("name=\"createdate_min0\" value=\"") + kFirstCreated + "\""),
            std::string::npos);
}

class EmptySearchGalleryTest : public ListingLibraryTest {};

TEST_F(EmptySearchGalleryTest, SliderReplyFailsWithoutImagesAndTheFormHidesChoices) {
  ASSERT_TRUE(make_gallery(false));
  const LoadedLibrary::Reply reply = get("/index.html?act=slider");
  EXPECT_EQ(reply.result, 0);
  EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
  EXPECT_EQ(reply.body, "{\n    \"stat\": \"fail\"\n}");
  // No tagged images and no authors: both fieldsets hidden.
  const std::string form = get("/index.html?search=1").body;
  EXPECT_NE(form.find("<fieldset id=\"tagFieldset\" style=\"display:none;\">"), std::string::npos);
  EXPECT_NE(form.find("<fieldset id=\"authorFieldset\" style=\"display:none;\">"),
            std::string::npos);
}

}  // namespace
}  // namespace gallery_test
