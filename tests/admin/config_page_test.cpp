// The configuration page through the library's exports.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/admin_library.h"

namespace gallery_test {
namespace {

// The selected option of each order criterion ("" for none).
std::vector<std::string> criteria(const std::string& html) {
  std::vector<std::string> chosen;
  // Takes each criterion's span up to its nearest closing tag. As the dot stops at line breaks, a
  // span must be on one line to be found.
  static const std::regex filter(R"re(<span class="filter order-filter">(.*?)</span>)re");
  static const std::regex selected(R"re(<option value="([^"]*)" selected="selected">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), filter);
       it != std::sregex_iterator(); ++it) {
    const std::string row = (*it)[1];
    std::smatch m;
    // Pushing an empty string for a row without a selection keeps the results aligned with the
    // criteria.
    chosen.push_back(std::regex_search(row, m, selected) ? m[1].str() : "");
  }
  return chosen;
}

using ConfigPageTest = AdminRowsTest;

TEST_F(ConfigPageTest, DefaultsWithoutStoredSettings) {
  ASSERT_TRUE(make_gallery(true));
  const std::string html = admin_page("?page=configuration&section=main");
  EXPECT_EQ(html.find("{$"), std::string::npos);
  EXPECT_EQ(html.find("g='"), std::string::npos);
  // With nothing stored, two criteria are preselected: newest creation date first, then file name.
  EXPECT_EQ(criteria(html), (std::vector<std::string>{"date_creation DESC", "file ASC"}));
  EXPECT_NE(html.find("name=\"gallery_title\" maxlength=\"255\" size=\"50\" value=\"Orvandel\""),
            std::string::npos);
  EXPECT_NE(html.find("name=\"maxFileSize\" maxlength=\"5\" min=\"1\" max=\"999\" step=\"1\" "
                      "value=\"200\""),
            std::string::npos);
  EXPECT_NE(html.find("action=\"./admin.html?page=configuration&section=main\""),
            std::string::npos);
  EXPECT_NE(html.find("class=\"meun-selected\"><a href=\"./admin.html?page=configuration"),
            std::string::npos);
}

TEST_F(ConfigPageTest, StoredTitleIsEscapedInItsField) {
  // The doubled apostrophe is SQL for a single one, so the stored title reads Tom's.
  open_gallery_with(
      "insert into _config (param, value) values ('gallery_title', 'Tom''s \"best\" <b>&</b>');");
  const std::string html = admin_page("?page=configuration");
  // The title sits in a quoted attribute, so quotes and the apostrophe need escaping as well as
  // brackets and the ampersand.
  EXPECT_NE(html.find("value=\"Tom&#39;s &quot;best&quot; &lt;b&gt;&amp;&lt;/b&gt;\""),
            std::string::npos);
  EXPECT_EQ(html.find("<b>&</b>"), std::string::npos);
}

// A stored order_by setting with the key each drop-down should then select, in the same sequence.
// An empty string stands for a drop-down without a selection.
struct OrderCase {
  const char* order;
  std::vector<std::string> chosen;
};

// Joins the gallery fixture with the parameter interface, so each case runs on its own fixture
// object and can store its own setting.
class StoredOrderTest : public AdminRowsTest, public ::testing::WithParamInterface<OrderCase> {};

// Each stored criterion becomes one drop-down with its key selected; a piece
// holding no key selects nothing.
TEST_P(StoredOrderTest, EachCriterionSelectsItsKey) {
  // The order goes into the SQL text as it stands, so a case holding a single quote would have to
  // double it.
  open_gallery_with(std::string("insert into _config (param, value) values ('order_by', '") +
                    GetParam().order + "');");
  EXPECT_EQ(criteria(admin_page("?page=configuration")), GetParam().chosen);
}

// Covers one criterion, five criteria, and a list whose first piece, rank, has no matching option.
// That piece must still take up a drop-down, so hit DESC stays second.
INSTANTIATE_TEST_SUITE_P(
    Orders, StoredOrderTest,
    ::testing::Values(
        OrderCase{"ORDER BY hit DESC", {"hit DESC"}},
        OrderCase{"ORDER BY date_creation ASC, name DESC, file DESC, hit ASC, date_available ASC",
                  {"date_creation ASC", "name DESC", "file DESC", "hit ASC", "date_available ASC"}},
        OrderCase{"ORDER BY rank, hit DESC", {"", "hit DESC"}}),
    [](const ::testing::TestParamInfo<OrderCase>& order) {
      // Test names may hold only letters, digits and underscores, so the order text itself cannot
      // be used. The index keeps names unique when two cases have equally many criteria; the last
      // case becomes criteria2_2.
      return "criteria" + std::to_string(order.param.chosen.size()) + "_" +
             std::to_string(order.index);
    });

}  // namespace
}  // namespace gallery_test
