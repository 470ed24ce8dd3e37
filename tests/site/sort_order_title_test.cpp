/*
 * Checks which heading a listing gets for its sort order at three levels: a bare ORDER BY clause,
 * an album's stored order and a whole query. Expected texts are looked up in the language store by
 * snippet id. The query level also reads and writes the gallery-wide sort_code, which lives on
 * between calls, so the heading() calls within one test depend on their order.
 */
#include "site/sort_order_title.h"

#include <gtest/gtest.h>

#include <string>

#include "core/gallery_state.h"
#include "pages/language_store.h"
#include "storage/listing_query.h"
#include "support/site_page_fixture.h"

namespace gallery_test {
namespace {

using gallery::IndexQuery;

std::string title(const char* snippet_id) {
  std::string text;
  gallery::language_store().get_snippet(snippet_id, &text);
  // An empty text would equal the result for an unknown order and let a comparison pass for the
  // wrong reason, so it is reported with its id.
  EXPECT_FALSE(text.empty()) << snippet_id;
  return text;
}

// Terms are matched as case-sensitive text anywhere in the clause: "a.file ASC" counts as file,
// while "rank ASC" and "date_creation desc" give no heading.
TEST(OrderClauseTitle, FirstKnownTermWins) {
  // There is no fixture here, so the snippets are loaded before title() asks for them.
  gallery::language_store().load_snippet_file(1270);
  struct Case {
    const char* order_by;
    const char* snippet;  // nullptr: no heading
  } cases[] = {
      {" ORDER BY date_available DESC", "title_posted_NO"},
      {"date_available ASC", "title_posted_ON"},
      {" ORDER BY date_creation DESC, file ASC ", "title_created_NO"},
      {"date_creation ASC", "title_created_ON"},
      {"file DESC", "title_file_ZA"},
      {"a.file ASC", "title_file_AZ"},
      {"name DESC", "title_title_ZA"},
      {"name ASC", "title_title_AZ"},
      {"hit DESC", "title_visits_HL"},
      {"hit ASC", "title_visits_LH"},
      {"rank asc", "title_manual"},
      // Tested in table order, wherever the term stands.
      {"file ASC, date_available DESC", "title_posted_NO"},
      {"rank ASC", nullptr},
      {"date_creation desc", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gallery::order_clause_title(c.order_by), c.snippet ? title(c.snippet) : "")
        << c.order_by;
  }
}

class SortOrderTitleTest : public SitePageDbFixture {
 protected:
  void SetUp() override {
    SitePageDbFixture::SetUp();
    add_album(1, "Manual");
    add_album(2, "By date", 1);
    add_album(3, "By name");
    add_album(4, "Plain");
    // Album 4 is left without an order to show the fallback; albums 2 and 3 hold the same two
    // terms in opposite order to show which one wins.
    exec("update _categories set image_order = 'rank asc' where id = 1");
    exec("update _categories set image_order = 'date_creation DESC, file ASC' where id = 2");
    exec("update _categories set image_order = 'file ASC, date_creation DESC' where id = 3");
    gallery::gallery_state().default_order = " ORDER BY date_creation DESC";
  }

  // The heading of a listing with the given album, order and special view.
  std::string heading(const char* category, const char* order, const char* view = "") {
    IndexQuery q = gallery::IndexQuery_init();
    q.category = category;
    q.image_order = order;
    const std::string v = view;
    if (v == "most_visited") q.most_visited = "1";
    if (v == "list") q.list = "1";
    if (v == "recent_pics") q.recent_pics = "1";
    // code_ starts empty for this call, while sort_code is left alone, since its passing from one
    // listing to the next is what the tests watch.
    code_.clear();
    return gallery::sort_order_title(q, &code_);
  }

  std::string& sort_code() { return gallery::gallery_state().sort_code; }
  std::string code_;
};

TEST_F(SortOrderTitleTest, AlbumOrders) {
  std::string code;
  EXPECT_EQ(gallery::category_order_title("1", &code), title("title_manual"));
  EXPECT_EQ(code, "998");
  // The marker shows whether code gets written: album 2 replaces it with "5", while album 3 yields
  // a heading and leaves it.
  code = "kept";
  EXPECT_EQ(gallery::category_order_title("2", &code), title("title_created_NO"));
  EXPECT_EQ(code, "5");
  code = "kept";
  EXPECT_EQ(gallery::category_order_title("3", &code), title("title_file_AZ"));
  EXPECT_EQ(code, "kept");
  EXPECT_EQ(gallery::category_order_title("4", &code), "");
  EXPECT_EQ(gallery::category_order_title("99", &code), "");
  EXPECT_EQ(code, "kept");
}

TEST_F(SortOrderTitleTest, ListingWithoutOrder) {
  sort_code() = "";
  EXPECT_EQ(heading("1", ""), title("title_manual"));
  EXPECT_EQ(code_, "998");
  EXPECT_EQ(sort_code(), "");

  EXPECT_EQ(heading("2", ""), title("title_created_NO"));
  EXPECT_EQ(code_, "5");

  // An album without an order of its own: the gallery's default.
  EXPECT_EQ(heading("4", ""), title("title_created_NO"));
  EXPECT_EQ(code_, "");
  EXPECT_EQ(sort_code(), "");

  EXPECT_EQ(heading("", "", "most_visited"), title("title_visits_HL"));
  // The list view answers with a single space here, but with an empty text when order "0" is asked
  // for.
  EXPECT_EQ(heading("", "", "list"), " ");
  EXPECT_EQ(heading("", "", "recent_pics"), title("title_posted_NO"));
  EXPECT_EQ(sort_code(), "");

  // A manual order is not carried to the next album.
  sort_code() = "998";
  EXPECT_EQ(heading("4", ""), title("title_created_NO"));
  EXPECT_EQ(sort_code(), "");
}

TEST_F(SortOrderTitleTest, ChosenOrderSticks) {
  EXPECT_EQ(heading("", "9"), title("title_visits_HL"));
  EXPECT_EQ(sort_code(), "9");
  // The following listings keep it, albums included...
  EXPECT_EQ(heading("2", ""), title("title_visits_HL"));
  EXPECT_EQ(code_, "");
  EXPECT_EQ(sort_code(), "9");
  EXPECT_EQ(heading("", ""), title("title_visits_HL"));
  EXPECT_EQ(sort_code(), "9");
  // ...until a special listing clears it.
  EXPECT_EQ(heading("", "", "recent_pics"), title("title_posted_NO"));
  EXPECT_EQ(sort_code(), "");

  // An unknown code gives no heading but is stored all the same, replacing the earlier choice.
  EXPECT_EQ(heading("", "42"), "");
  EXPECT_EQ(sort_code(), "42");
  EXPECT_EQ(heading("3", "998"), title("title_manual"));
  EXPECT_EQ(sort_code(), "998");
}

TEST_F(SortOrderTitleTest, DefaultOrderChosen) {
  EXPECT_EQ(heading("", "0"), title("title_created_NO"));
  EXPECT_EQ(sort_code(), "0");
  // Order "0" still respects an album's own order, so album 1 stays manual and album 4 falls back
  // to the default.
  EXPECT_EQ(heading("1", "0"), title("title_manual"));
  EXPECT_EQ(code_, "998");
  EXPECT_EQ(heading("4", "0"), title("title_created_NO"));
  EXPECT_EQ(heading("", "0", "most_visited"), title("title_visits_HL"));
  EXPECT_EQ(heading("", "0", "list"), "");
  EXPECT_EQ(heading("", "0", "recent_pics"), title("title_posted_NO"));
  EXPECT_EQ(sort_code(), "0");
  // "0" is not carried either: the next listing uses the default again.
  EXPECT_EQ(heading("3", ""), title("title_file_AZ"));
  EXPECT_EQ(sort_code(), "");
}

}  // namespace
}  // namespace gallery_test
